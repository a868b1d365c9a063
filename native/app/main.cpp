// The process entry of pelmoran-play.
#include "lib/run.h"

int main(int argc, char** argv) { pelmoran::lib::run(argc, argv); }
