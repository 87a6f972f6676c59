/*
 * Hands the command-line arguments to run and returns its exit code.
 */
#include "app/app.h"

int main(int argc, char** argv)
{
    return run(argc, argv);
}
