#pragma once
// A real OCI registry (Debian's docker-registry, the distribution registry) on 127.0.0.1 with
// a temporary storage folder, started for a test and stopped when the object goes. Content is
// pushed through the registry's HTTP API. With token authentication, a scripted server of its
// own acts as the token endpoint and issues signed tokens for whatever scope is asked.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/child_process.hpp"
#include "tests/support/scripted_server.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavex::test_support {

inline constexpr std::string_view kOciManifestType = "application/vnd.oci.image.manifest.v1+json";

class OciRegistry {
 public:
  // Throws std::runtime_error when the registry does not start within 10 s.
  explicit OciRegistry(bool token_auth = false);
  ~OciRegistry();

  // "127.0.0.1:{port}"
  std::string host() const;
  // Uploads a blob and answers its digest "sha256:{hex}".
  std::string push_blob(std::string_view repository, std::string_view bytes);
  // Stores a manifest under a tag.
  void push_manifest(std::string_view repository, std::string_view tag, std::string_view manifest,
                     std::string_view media_type = kOciManifestType);
  // Pushes the layers (each a tar archive, gzip-compressed when its bytes say so) and an OCI
  // image manifest listing them under `tag`; answers the layers' digests.
  std::vector<std::string> push_artifact(std::string_view repository, const std::vector<std::string>& layers,
                                         std::string_view tag = "native");
  // Where the registry keeps a blob's bytes (a test may damage them there).
  std::filesystem::path blob_file(std::string_view digest) const;
  // The token endpoint (token authentication only, else nullptr); its requests() show what
  // clients asked for. Pushes ask with scopes that end in ":pull,push".
  ScriptedServer* token_server() { return token_server_.get(); }

 private:
  std::string authorization(std::string_view repository);

  TempDir dir_;
  int port_ = 0;
  std::unique_ptr<ScriptedServer> token_server_;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace tavex::test_support
