// AFL++ harness for the two container readers: the file named by the first argument (or standard
// input) goes to both, from memory. CI builds it as an ordinary program, which also replays a
// crashing input by hand; see tests/fuzz/CMakeLists.txt for the AFL++ build and run.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "scan/matroska_probe.hpp"
#include "scan/media_file.hpp"
#include "scan/mp4_probe.hpp"

int main(int argc, char** argv) {
  std::string bytes;
  if (argc > 1) {
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
      std::cerr << "probe_fuzz: cannot open " << argv[1] << "\n";
      return 2;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  } else {
    bytes.assign(std::istreambuf_iterator<char>(std::cin), {});
  }
  // `bytes` holds exactly the input, so the sanitizers see any read past its end.
  const corvana::scan::MemorySource source(bytes);
  (void)corvana::scan::probe_mp4_source(source);
  (void)corvana::scan::probe_matroska_source(source);
  return 0;
}
