// quenlo [FILE|-] [-o OUT]: HTML in, Markdown out.

#include "cli.h"

int main(int argc, char** argv) { return quenlo_cli::run_cli(argc, argv); }
