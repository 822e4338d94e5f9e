// _kestrin_bench: the benchmark corpus and a timed loop of the C++ call, for
// bench/python_bench.py to set kestrin.encode from Python beside the library
// called directly, in one process.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "corpus.h"
#include "kestrin/kestrin.h"

namespace py = pybind11;

namespace {

// (name, message) of every corpus entry, and the largest text as "max151".
std::vector<std::pair<std::string, py::bytes>> corpus() {
    std::vector<std::pair<std::string, py::bytes>> out;
    for (const kestrin::bench::CorpusEntry& e : kestrin::bench::fixedCorpus()) out.emplace_back(e.name, py::bytes(e.message));
    out.emplace_back("max151", py::bytes(kestrin::bench::largestKestrinText()));
    return out;
}

// Seconds for `iterations` calls of kestrin::encode with the benchmark's
// settings (no tilde escapes, the text encoder), each result kept until the
// next call as a caller would keep it.
double cppEncodeSeconds(const std::string& message, long iterations) {
    const kestrin::EncodeOptions options = kestrin::bench::benchOptions();
    long modules = 0;
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < iterations; ++i) {
        const kestrin::Symbol s = kestrin::encode(message, options);
        modules += s.size();
    }
    const auto stop = std::chrono::steady_clock::now();
    if (modules == 0) throw std::runtime_error("no symbol");
    return std::chrono::duration<double>(stop - start).count();
}

}  // namespace

PYBIND11_MODULE(_kestrin_bench, m) {
    m.def("corpus", &corpus);
    m.def("cpp_encode_seconds", &cppEncodeSeconds, py::arg("message"), py::arg("iterations"),
          py::call_guard<py::gil_scoped_release>());
}
