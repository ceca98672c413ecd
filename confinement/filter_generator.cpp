// Writes prebuilt_filters.h: the system call filters of the allowances
// without extra calls, as BPF programs ready to load, so that a CGI process
// does not make its filter anew.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <linux/filter.h>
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
  std::vector<sock_filter> program;
  std::rewind(raw);
  sock_filter instruction{};
  while (std::fread(&instruction, sizeof instruction, 1, raw) == 1) program.push_back(instruction);
  std::fclose(raw);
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
