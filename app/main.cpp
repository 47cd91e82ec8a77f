// Zelvane: the desktop application. Everything is in the zv_app library;
// see app/Launch.cpp for the order of start-up and quitting.
#include "app/Launch.h"

int main(int argc, char** argv) { return Launch::Run(argc, argv); }
