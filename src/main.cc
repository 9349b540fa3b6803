// The entry: everything else lives in the libraries.
#include "commands/app.h"

int main(int argc, char** argv) { return quillbox::RunQuillbox(argc, argv); }
