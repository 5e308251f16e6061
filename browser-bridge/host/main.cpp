#include <cstdio>
#include <cstring>

// The browser starts this program for the extension. Until the relay is in place it only answers
// for its version.
int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("SayloomBrowserBridge %s\n", SAYLOOM_VERSION);
        return 0;
    }
    return 0;
}
