// The process entry of pelmoran-play.
#include "app/run.h"

int main(int argc, char** argv) { pelmoran::app::run(argc, argv); }
