// An in-memory recordset: fields appended before it opens, records added one by one,
// a current record that the members read and write. No database behind it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace object_passing {

// Field types and attributes by the numbers the automation members use.
inline constexpr long adVarChar = 200;
inline constexpr long adVarWChar = 202;
inline constexpr long adChar = 129;
inline constexpr long adWChar = 130;
inline constexpr long adFldUnspecified = -1;
// GetRows: all the records from the start on, and where the start is.
inline constexpr long adGetRowsRest = -1;
inline constexpr long adBookmarkCurrent = 0;
inline constexpr long adBookmarkFirst = 1;
inline constexpr long adBookmarkLast = 2;

struct FieldInfo {
    std::wstring name;
    long type = adVarChar;
    long definedSize = 0;
    long attributes = adFldUnspecified;
};

// A field's value as text; empty for Null.
using FieldValue = std::optional<std::wstring>;
// Records, each the values of its fields in order.
using Rows = std::vector<std::vector<FieldValue>>;

enum class RowsStart { Current, First, Last };

class Recordset {
public:
    // Before Open only; the name must be new (whatever its case) and not empty.
    bool AppendField(const FieldInfo& field);
    // Needs at least one field; a recordset opens once.
    bool Open();

    // Adds a record of Nulls and makes it the current one.
    bool AddNew();
    // Saves the current record (values are kept as they are set).
    bool Update();

    // Up to `rows` records (adGetRowsRest: all the rest) from the start on, each with the
    // values of the given fields (every field when none are given); the current record
    // is then the one after the last read (the end after the last). Empty, and the
    // position unchanged, when there is no record at the start or an argument is out of
    // range, as the well-known recordset refuses them.
    std::optional<Rows> GetRows(long rows, RowsStart start, const std::vector<int>& fields = {});

    bool MoveFirst();
    bool MoveNext();
    bool Eof() const { return !open_ || position_ >= RecordCount(); }
    bool Bof() const { return !open_ || RecordCount() == 0; }

    int FieldCount() const { return static_cast<int>(fields_.size()); }
    const FieldInfo& Field(int index) const { return fields_[static_cast<size_t>(index)]; }
    std::optional<int> FieldIndex(std::wstring_view name) const;
    int RecordCount() const { return static_cast<int>(records_.size()); }

    // The value of a field of the current record. A text longer than the defined size
    // of a text field is refused, as the field could not hold it.
    bool SetValue(int field, FieldValue value);
    std::optional<FieldValue> Value(int field) const;
    const FieldValue& ValueAt(int record, int field) const {
        return records_[static_cast<size_t>(record)][static_cast<size_t>(field)];
    }

private:
    bool HasCurrent() const { return open_ && position_ < RecordCount(); }
    std::vector<FieldInfo> fields_;
    std::vector<std::vector<FieldValue>> records_;
    int position_ = 0;
    bool open_ = false;
};

bool IsTextType(long type);

}  // namespace object_passing
