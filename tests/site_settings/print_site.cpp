// Prints what the site operations make of this executable's build settings:
// the site origin, then each allowed origin, on one line separated by '|'.
#include <iostream>

#include "config/site.h"

int main() {
  std::cout << kestrova::config::site_url();
  for (const auto& origin : kestrova::config::allowed_origins()) std::cout << "|" << origin;
  std::cout << "\n";
}
