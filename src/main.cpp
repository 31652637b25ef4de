#include <cstdio>

int main() {
    std::fputs("orvane：客户端的启动尚未完成，暂时无法运行。\n", stderr);
    return 1;
}
