#ifndef KEL_MODULES_H
#define KEL_MODULES_H

// Windows Installer products. Every operation is static.
class kelModules
{
public:
    virtual ~kelModules() {}

    // True only when Windows Installer reports the product as installed (INSTALLSTATE_DEFAULT).
    static bool IsProductInstalled(const char* productCode);
    // Removes the product with restarts suppressed. True when it is gone or was not
    // installed; otherwise false with "MSI Error: ..." in the 2048-character error text.
    static bool RemoveProduct(const char* productCode, bool silent, char* errorText);
    // Windows Installer's message for code into 2048 characters; an unknown code
    // leaves the text as it was.
    static void MsiErrorText(unsigned long code, char* text);
};

#endif
