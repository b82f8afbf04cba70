#pragma once
// The program: builds the running application in order and hands the main thread to the
// window event loop, which ends the process.

namespace zun::desktop {

int run(int argc, char** argv);

}  // namespace zun::desktop
