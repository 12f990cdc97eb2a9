// The Linux entry of hoxmondata.
#include "service/main.h"

int main(int argc, char** argv) {
    return RunService(std::vector<std::string>(argv + 1, argv + argc));
}
