#pragma once
// The rules by which portal JSON is read into records, shared by every record type:
// each member is read on its own and every failure is collected, so that one error
// names all the members that could not be read.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/models/invoice.h"

namespace pharnel {

using Json = nlohmann::ordered_json;

// Where a member sits in the document: "hdhhdvu[2].tchat". Built on the stack while
// reading and turned into text only when something fails.
struct ReadSite {
  const ReadSite* parent = nullptr;
  std::string_view member;  // empty for an element of a list
  long long index = -1;     // position in the parent list, or -1

  std::string text() const;
};

// The failures met while reading one record.
class ReadProblems {
 public:
  void add(const ReadSite& site, const std::string& reason);
  bool empty() const { return count_ == 0; }
  // Throws ValueError "<record type> could not be read: <path>: <reason>; ..." when
  // anything failed; past the first few problems only their number is given
  // ("; and 12 more"), so the text stays short however bad the answer.
  void raise_if_any(std::string_view record_type) const;

 private:
  std::vector<std::string> problems_;  // the first few only
  std::size_t count_ = 0;
};

// A short description of a JSON value for failure messages: its kind and, for scalars, the
// value itself, cut to a few dozen characters.
std::string describe_json(const Json& value);
// "expected <what>, got <the value described>".
std::string expected(std::string_view what, const Json& value);

// One setter per rule; each leaves the field untouched and records a problem when the value
// does not fit. JSON null leaves a field absent, as a missing member does.
void read_text(std::optional<std::string>& field, const Json& value, const ReadSite& site,
               ReadProblems& problems);
void read_lenient_text(std::optional<std::string>& field, const Json& value, const ReadSite& site,
                       ReadProblems& problems);
void read_number(std::optional<double>& field, const Json& value, const ReadSite& site,
                 ReadProblems& problems);
void read_integer(std::optional<long long>& field, const Json& value, const ReadSite& site,
                  ReadProblems& problems);
void read_status_code(std::optional<StatusCode>& field, const Json& value, const ReadSite& site,
                      ReadProblems& problems);
void read_objects(std::optional<JsonObjects>& field, const Json& value, const ReadSite& site,
                  ReadProblems& problems);
void read_flag(std::optional<bool>& field, const Json& value, const ReadSite& site, ReadProblems& problems);

// Whole decimal number with optional blanks around it and a sign.
std::optional<long long> read_whole_number(std::string_view text);

// Reads the members of `json` into `record` (which starts at its defaults), recording
// problems under `parent`. A value that is not an object is itself a problem.
void read_members(Invoice& record, const Json& json, const ReadSite& parent, ReadProblems& problems);
void read_members(InvoiceLineItem& record, const Json& json, const ReadSite& parent, ReadProblems& problems);

}  // namespace pharnel
