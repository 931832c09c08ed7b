/*
 * Hands the command line to RunTool and returns its result as the exit code.
 */
#include "Commands.h"

int main(int argc, char** argv)
{
    return polycompar::RunTool(argc, argv);
}
