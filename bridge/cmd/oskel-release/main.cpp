// oskel-release: the maker's tool for signing a release of Oskel Model.
//
//   oskel-release keygen -out release-key.pem [-kid ID]
//   oskel-release sign -key release-key.pem -package oskel_model.rbz
//       -version 0.3.2 -url https://.../oskel_model-0.3.2.rbz
//       [-kid ID] [-note text]... [-released 2026-12-01] [-out latest.json]
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bridge/cmd/oskel-release/release.h"
#include "bridge/internal/update/ed25519_sign.h"
#include "platform/base/console.h"
#include "platform/flags/flags.h"
#include "platform/fs/file.h"
#include "platform/fs/os_file.h"
#include "platform/fs/system_error.h"

namespace {

// Printed for an empty or unknown subcommand, with exit status 2.
constexpr char kUsage[] =
    "usage: oskel-release keygen -out <private.pem> [-kid id]\n"
    "       oskel-release sign -key <private.pem> -package <file.rbz> -version <v> -url <download url>\n"
    "                          [-kid id] [-note text]... [-released date] [-out envelope.json]\n";

// Prefixes the message, writes it to stderr, and returns 1 so callers can return it directly as
// the exit status.
int Fail(const std::string& message) {
  std::cerr << "oskel-release: " << message << "\n";
  return 1;
}

// A new private key file readable by its owner only; never overwrites one.
bool WriteNewSecret(const std::string& path, const std::string& text, std::string& error) {
  // O_EXCL makes the open fail if the path already exists, so an existing key file is never
  // replaced. Mode 0600 applies only to the newly created file.
  int fd = platform::fs::OpenFile(path, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) {
    error = platform::fs::SystemError("create", path, errno).Message();
    return false;
  }
  // A short write counts as failure. There is no retry loop.
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // A failing close also fails the whole write. The error text uses whatever errno the last
  // failing call left.
  if (::close(fd) != 0) ok = false;
  if (!ok) error = platform::fs::SystemError("write", path, errno).Message();
  return ok;
}

// Generates a key pair and stores the private PEM in a new file. Only after that succeeds does it
// print the public key-table entry to stdout.
int Keygen(const std::vector<std::string>& args) {
  platform::flags::FlagSet flags("oskel-release keygen");
  std::string out, kid;
  flags.String(&out, "out", "", "file for the new private key (PEM, created with mode 0600)");
  flags.String(&kid, "kid", oskel::release::kDefaultKeyID, "id of the key in the updater's key table");
  flags.ParseOrExit(args);
  // -out has no default, so keygen refuses to run without it rather than pick a file name.
  if (out.empty()) return Fail("keygen needs -out");
  auto pair = oskel::update::GenerateEd25519Key();
  if (!pair) return Fail(pair.error().Message());
  std::string error;
  // On failure nothing is printed, so no public entry ever appears for a private key that was not
  // stored.
  if (!WriteNewSecret(out, pair->private_pem, error)) return Fail(error);
  // The key table entry; the public half is safe to publish and commit.
  std::cout << oskel::release::KeyEntry(kid, pair->public_key) << "\n";
  return 0;
}

// Flags write straight into ReleaseInput. Only -key and -package are checked here; an empty kid,
// version or URL is rejected later by MakeRelease.
int Sign(const std::vector<std::string>& args) {
  platform::flags::FlagSet flags("oskel-release sign");
  oskel::release::ReleaseInput input;
  std::string key_path, out;
  flags.String(&key_path, "key", "", "the Ed25519 private key (PEM)");
  flags.String(&input.KID, "kid", oskel::release::kDefaultKeyID, "id of the signing key");
  flags.String(&input.PackagePath, "package", "", "the release package (.rbz)");
  flags.String(&input.Version, "version", "", "the release's version");
  flags.String(&input.URL, "url", "", "where updaters download the package");
  // -note may be given repeatedly, per its help text, and the values collect into input.Notes.
  flags.Var(std::make_unique<platform::flags::MultiValue>(&input.Notes), "note", "a release note (repeatable)");
  flags.String(&input.Released, "released", "", "release date text");
  flags.String(&out, "out", "", "file for the signed feed document (standard output if empty)");
  flags.ParseOrExit(args);
  if (key_path.empty() || input.PackagePath.empty()) return Fail("sign needs -key and -package");

  // The PEM text is passed on unparsed. A bad key is reported only when MakeRelease tries to sign
  // with it.
  auto pem = platform::fs::ReadFile(key_path);
  if (!pem) return Fail(fmt::format("cannot read key {}", key_path));
  input.PrivateKeyPEM = std::move(*pem);

  auto envelope = oskel::release::MakeRelease(input);
  if (!envelope) return Fail(envelope.error().Message());
  // Without -out the document goes to stdout. Both paths end it with a newline, so the output is
  // the same either way.
  if (out.empty()) {
    std::cout << *envelope << "\n";
    return 0;
  }
  // Written atomically with mode 0644, since unlike the private key this file is meant to be
  // published.
  if (auto written = platform::fs::WriteFileAtomic(out, *envelope + "\n", 0644); !written) {
    return Fail(written.error().Message());
  }
  return 0;
}

}  // namespace

// Exit status is 2 for usage errors (no subcommand or an unknown one) and 1 for failures reported
// through Fail.
int main(int argc, char** argv) {
  platform::PrepareStandardStreams();
  std::vector<std::string> args = platform::ProgramArguments(argc, argv);
  if (args.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  // The first program argument is the subcommand. It is removed so each subcommand parses only its
  // own flags.
  std::string command = args.front();
  args.erase(args.begin());
  if (command == "keygen") return Keygen(args);
  if (command == "sign") return Sign(args);
  std::cerr << kUsage;
  return 2;
}
