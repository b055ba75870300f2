/*
 * Starts the application, creates one form and returns after Run does.
 */
#include "Unit1.h"

using namespace lorvane::toolkit;

int main(int argc, char** argv)
{
    TApplication application(argc, argv);
    Application->Initialize();
    Application->CreateForm(Form1);
    Application->Run();
    return 0;
}
