#pragma once
// The coloured lines the receive benchmarks feed a tab: what a busy MUD sends.
#include <cstddef>
#include <string>

// Line n of the corpus: 30% plain, 30% 16-colour, 20% 256-colour, 10% truecolour, 10% Chinese.
inline std::string corpus_line(std::size_t n) {
    const std::string number = std::to_string(n);
    switch (n % 10) {
        case 0: case 1: case 2:
            return "You see a path to the north " + number + ".\r\n";
        case 3: case 4: case 5:
            return "\x1b[1;3" + std::to_string(1 + n % 7) + "mA guard\x1b[0m says: move along, traveller " +
                   number + ".\r\n";
        case 6: case 7:
            return "\x1b[38;5;" + std::to_string(16 + n % 200) + "mHP: 1234/1500\x1b[0m  MP: 321/400  EXP: " +
                   number + "\r\n";
        case 8:
            return "\x1b[38;2;" + std::to_string(n % 256) + ";128;64mThe sky glows over the old city wall " +
                   number + "\x1b[0m\r\n";
        default:
            return "\x1b[33m【闲聊】\x1b[0m张三说道：有人一起去扬州吗？" + number + "\r\n";
    }
}
