/*
 * Keeps a table of text values in memory with one current position. Fields are appended first,
 * Open then freezes them, and from there AddNew, SetValue, Value and GetRows work on the records.
 * The position runs from 0 to the record count, where it means that there is no current record.
 */
#include "recordset.h"

#include "same_name.h"

namespace object_passing {

bool IsTextType(long type) {
    return type == adVarChar || type == adVarWChar || type == adChar || type == adWChar;
}

bool Recordset::AppendField(const FieldInfo& field) {
    // No field may follow Open, because AddNew sizes each record by fields_.size() and earlier
    // records would be too short.
    if (open_ || field.name.empty() || FieldIndex(field.name) || field.definedSize < 0) return false;
    fields_.push_back(field);
    return true;
}

bool Recordset::Open() {
    if (open_ || fields_.empty()) return false;
    open_ = true;
    position_ = 0;
    return true;
}

bool Recordset::AddNew() {
    if (!open_) return false;
    records_.emplace_back(fields_.size());
    position_ = RecordCount() - 1;
    return true;
}

bool Recordset::Update() {
    return HasCurrent();
}

std::optional<Rows> Recordset::GetRows(long rows, RowsStart start, const std::vector<int>& fields) {
    if (!open_ || (rows < 1 && rows != adGetRowsRest)) return std::nullopt;
    for (int field : fields)
        if (field < 0 || field >= FieldCount()) return std::nullopt;
    // Last on an empty recordset gives -1 and Current at the end gives the record count; the check
    // below refuses both.
    const int first = start == RowsStart::First ? 0 : start == RowsStart::Last ? RecordCount() - 1 : position_;
    if (first < 0 || first >= RecordCount()) return std::nullopt;
    const int available = RecordCount() - first;
    // With 5 records, position 3 and rows 10, available is 2: two records are read and position_
    // becomes 5, the end.
    const int count = rows == adGetRowsRest || rows > available ? available : static_cast<int>(rows);
    Rows result;
    result.reserve(static_cast<size_t>(count));
    for (int record = first; record < first + count; ++record) {
        std::vector<FieldValue> values;
        if (fields.empty()) {
            values = records_[static_cast<size_t>(record)];
        } else {
            for (int field : fields) values.push_back(ValueAt(record, field));
        }
        result.push_back(std::move(values));
    }
    position_ = first + count;
    return result;
}

bool Recordset::MoveFirst() {
    if (!open_) return false;
    position_ = 0;
    return true;
}

bool Recordset::MoveNext() {
    if (!HasCurrent()) return false;
    ++position_;
    return true;
}

std::optional<int> Recordset::FieldIndex(std::wstring_view name) const {
    for (size_t i = 0; i < fields_.size(); ++i)
        if (SameName(fields_[i].name, name)) return static_cast<int>(i);
    return std::nullopt;
}

bool Recordset::SetValue(int field, FieldValue value) {
    if (!HasCurrent() || field < 0 || field >= FieldCount()) return false;
    const FieldInfo& info = Field(field);
    // A defined size of 0 sets no limit, and Null fits any field.
    if (value && IsTextType(info.type) && info.definedSize > 0 && value->size() > static_cast<size_t>(info.definedSize))
        return false;
    records_[static_cast<size_t>(position_)][static_cast<size_t>(field)] = std::move(value);
    return true;
}

// An empty outer optional means no current record or no such field; an empty inner one means Null.
std::optional<FieldValue> Recordset::Value(int field) const {
    if (!HasCurrent() || field < 0 || field >= FieldCount()) return std::nullopt;
    return ValueAt(position_, field);
}

}  // namespace object_passing
