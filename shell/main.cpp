// dervalon: the desktop program.
#include "shell/app.hpp"

int main(int argc, char** argv) { return dervalon::shell::run_app(argc, argv); }
