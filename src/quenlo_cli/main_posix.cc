// quenlo [FILE|-] [-o OUT]: HTML in, Markdown out.

#include "quenlo_cli/cli.h"

int main(int argc, char** argv) { return quenlo_cli::run_cli(argc, argv); }
