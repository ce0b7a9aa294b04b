// Writes a record fixture for the end-to-end tests: make_fixture PATH [SIZE [FIELD]].

#include <iostream>
#include <string>

#include "Support.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::cerr << "usage: make_fixture PATH [SIZE [FIELD]]\n";
        return 2;
    }
    const std::size_t size = argc > 2 ? std::stoul(argv[2]) : 836;
    const std::string field = argc > 3 ? argv[3] : "frm00usr";
    test::WriteBytes(argv[1], test::MakeRecord(size, field));
    return 0;
}
