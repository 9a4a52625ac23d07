// zemblo: saves the blog article whose address is on the clipboard as
// Markdown, again after every Enter. No arguments.

#include "zemblo/loop.h"

int main() { return zemblo::run_loop(); }
