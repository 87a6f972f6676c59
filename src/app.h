#pragma once

// Sets up logging, the error hook and the command line, builds the main window and
// runs the event loop; gives the loop's exit code.
int run(int argc, char** argv);
