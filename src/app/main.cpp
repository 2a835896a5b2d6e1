// Entry point of the game executable.
#include <string>
#include <vector>

#include "app/game_program.h"

int main(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    CGameProgram program(ParseGameOptions(args));
    return program.Run();
}
