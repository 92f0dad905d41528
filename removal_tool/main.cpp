#include <windows.h>

#include "RemovalRun.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int)
{
    return RunRemoval(commandLine);
}
