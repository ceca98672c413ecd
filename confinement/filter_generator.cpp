// Writes prebuilt_filters.h: the system call filters of the allowances
// without extra calls, as BPF programs ready to load, so that a CGI process
// does not make its filter anew.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <seccomp.h>

#include "filter_rules.h"

namespace {

std::vector<sock_filter> Program(bool opens_files, bool for_valgrind = false) {
  confinement::TAllowance allowance;
  allowance.OpensFiles = opens_files;
  const confinement::TFilterPtr filter = confinement::BuildSystemCallFilter(allowance, for_valgrind);
  if (filter == nullptr) return {};
  std::FILE* raw = std::tmpfile();
  if (raw == nullptr || seccomp_export_bpf(filter.get(), fileno(raw)) != 0) return {};
  // First, a load of the first argument that nothing reads (the program
  // loads the architecture next; jumps are relative, so none moves). When a
  // filter is attached the kernel runs it ahead for every call number to
  // find the calls it allows whatever their arguments, and then skips the
  // filter for them. Here that walk (some 900 numbers) costs the attach
  // 25-30 us of the 80, and a CGI process makes 100-200 calls afterwards,
  // each run through the filter in 25 ns: an argument load at the start
  // ends the walk at once. A process serving many requests (a filter made
  // at run time) keeps the walk.
  std::vector<sock_filter> program = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<std::uint32_t>(offsetof(seccomp_data, args[0])))};
  std::rewind(raw);
  sock_filter instruction{};
  while (std::fread(&instruction, sizeof instruction, 1, raw) == 1) program.push_back(instruction);
  std::fclose(raw);
  // Without libseccomp's program the load alone would be refused.
  if (program.size() == 1) return {};
  return program;
}

bool Write(std::FILE* out, const char* name, const std::vector<sock_filter>& program) {
  if (program.empty()) return false;
  std::fprintf(out, "inline constexpr sock_filter %s[] = {\n", name);
  for (const sock_filter& i : program) std::fprintf(out, "    {0x%04x, %u, %u, 0x%08x},\n", i.code, i.jt, i.jf, i.k);
  std::fprintf(out, "};\n");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string temporary = std::string(argv[1]) + ".part";
  std::FILE* out = std::fopen(temporary.c_str(), "w");
  if (out == nullptr) return 1;
  std::fprintf(out, "#pragma once\n// Made by filter_generator at build time; see filter_rules.cpp.\n");
  std::fprintf(out, "#include <linux/filter.h>\n\nnamespace confinement {\n\n");
  const bool ok = Write(out, "kPrebuiltFilterOpensFiles", Program(true)) &&
                  Write(out, "kPrebuiltFilterNoFiles", Program(false)) &&
                  Write(out, "kPrebuiltFilterUnderValgrind", Program(true, true));
  std::fprintf(out, "\n}  // namespace confinement\n");
  if (std::fclose(out) != 0 || !ok) return 1;
  return std::rename(temporary.c_str(), argv[1]) == 0 ? 0 : 1;
}
