#include "app/run_app.h"
#include "platform/launch/launch.h"

int main(int argc, char** argv) {
    // Before any thread or helper process exists: the program's files are the user's alone.
    quorl::launch::keep_created_files_private();
    quorl::app::run_app(argc, argv);
}
