// A separate process for the crash tests: uploads one file with a
// checkpoint, one part at a time, until it ends or is killed.
// Usage: zib_upload_child ENDPOINT FILE KEY CHECKPOINT_DIR
#include <cstdio>
#include <string>

#include "zib/bucket.h"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  base::Result<zib::Client> client = zib::New(argv[1], "AKID", "s3cr3t");
  if (!client) return 1;
  base::Result<zib::Bucket> bucket = client->Bucket("bkt");
  if (!bucket) return 1;
  base::Result<void> uploaded = bucket->UploadFile(
      argv[3], argv[2], 100 * 1024, {zib::Routines(1), zib::CheckpointDir(true, argv[4])});
  if (!uploaded) std::fprintf(stderr, "%s\n", uploaded.error().message().c_str());
  return uploaded ? 0 : 1;
}
