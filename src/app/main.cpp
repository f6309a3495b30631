// Program entry: start-up, then the viewer.
#include <cstdio>

int main(int, char**) {
    std::printf("Kelvor\n");
    return 0;
}
