#include "app/run_app.h"

int main(int argc, char** argv) { quorl::app::run_app(argc, argv); }
