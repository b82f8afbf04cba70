// Prints the production content security policy for a server URL (for the GUI tests).
#include <cstdio>

#include "desktop_assets/policy.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::puts(zun::assets::production_policy(argv[1]).c_str());
  return 0;
}
