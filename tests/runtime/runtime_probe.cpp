// runtime_probe: a program built with the stand-ins for parts of the C++
// runtime (runtime/runtime_stand_ins.cpp) and nothing else of ours, so that
// runtime_test can see what they do from outside, as Kelvrane.exe would do it.
//   runtime_probe CASE
// Prints "caught <kind>: <what()>" when the case's exception is caught, and
// exits 0; an uncaught case ends in the terminate handler, a failed check of
// the library's (an index past the end) in its report.
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

// At namespace scope, so the name the handler prints is short and fixed.
struct ProbeError : std::exception {
    const char* what() const noexcept override { return "probe failure"; }
};

namespace {

int Caught(const char* kind, const char* what) {
    std::printf("caught %s: %s\n", kind, what);
    return 0;
}

template <typename Misuse>
int Run(Misuse misuse) {
    try {
        misuse();
    } catch (const std::bad_alloc& e) {
        return Caught("bad_alloc", e.what());
    } catch (const std::exception& e) {
        return Caught("exception", e.what());
    }
    std::printf("nothing thrown\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string name = argc == 2 ? argv[1] : "";
    if (name == "substr") {
        return Run([] { std::string text("ab"); std::printf("%s\n", text.substr(5).c_str()); });
    }
    if (name == "string-reserve") {
        return Run([] { std::string text; text.reserve(text.max_size() + 1); });
    }
    if (name == "string-from-null") {
        return Run([] {
            const char* volatile none = nullptr;
            std::string text(none);
        });
    }
    if (name == "vector-reserve") {
        return Run([] { std::vector<int> values; values.reserve(values.max_size() + 1); });
    }
    if (name == "out-of-memory") {
        return Run([] { std::vector<char> bytes; bytes.reserve(bytes.max_size()); });
    }
    if (name == "array-too-long") {
        return Run([] {
            std::allocator<std::string> strings;
            const std::size_t volatile count = ~std::size_t{0} / 2;
            strings.deallocate(strings.allocate(count), count);
        });
    }
    if (name == "vector-index") {
        std::vector<int> values(3);
        const std::size_t volatile past = values.size();
        std::printf("%d\n", values[past]);
        return 1;
    }
    if (name == "string-index") {
        std::string text("ab");
        const std::size_t volatile beyond = text.size() + 1;
        std::printf("%c\n", text[beyond]);
        return 1;
    }
    if (name == "uncaught") {
        throw ProbeError();
    }
    if (name == "terminate") {
        std::terminate();
    }
    std::fprintf(stderr, "usage: runtime_probe substr|string-reserve|string-from-null|vector-reserve|"
                         "out-of-memory|array-too-long|vector-index|string-index|uncaught|terminate\n");
    return 2;
}
