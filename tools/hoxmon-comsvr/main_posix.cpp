// The Linux entry of hoxmon-comsvr.
#include "comsvr_main.h"

int main(int argc, char** argv) {
    return RunComsvr(std::vector<std::string>(argv + 1, argv + argc));
}
