#include "lib.h"

namespace {
[[noreturn]] void program_entry() { vantrel::run(); }
}  // namespace

int main() { program_entry(); }
