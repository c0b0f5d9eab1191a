#include "cli/main.hpp"

int main(int argc, char** argv) { return brevanta::cli::main(argc, argv); }
