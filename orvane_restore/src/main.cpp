#include <cstdio>

int main() {
    std::fputs("orvane_restore：恢复工具尚未完成。\n", stderr);
    return 1;
}
