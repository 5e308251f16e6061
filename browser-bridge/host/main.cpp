#include "host/Relay.h"

#include <cstdio>
#include <cstring>

// The browser starts this program for the extension (with the extension's origin as its argument,
// which it does not need) and talks to it over standard input and output.
int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("SayloomBrowserBridge %s\n", SAYLOOM_VERSION);
        return 0;
    }
    sayloom::Relay relay(sayloom::Relay::socketPathFromEnvironment());
    relay.run();
}
