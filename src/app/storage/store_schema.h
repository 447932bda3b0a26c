#pragma once
// The tables of the local store's file, as a list of upgrade steps: step N brings a file of
// version N-1 to version N. The file's version is SQLite's user_version; a file made before
// versions were kept reads as 0, and its tables already stand, so every step of version 1
// is idempotent. A later program adds a step at the end and never edits an earlier one.

#include <vector>

namespace pharnel {

struct SchemaStep {
  int version;
  std::vector<const char*> statements;
};

// Every step, oldest first; the last one's version is the newest this program knows.
const std::vector<SchemaStep>& store_schema_steps();
int store_schema_version();

}  // namespace pharnel
