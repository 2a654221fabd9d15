/*
 * Hands the command line to the shell and returns its exit code.
 */
#include "shell/shell.hpp"

int main(int argc, char** argv) { return hh::shell::Main(argc, argv); }
