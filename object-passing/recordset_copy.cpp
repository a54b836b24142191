#include "recordset_copy.h"

#include <atomic>
#include <memory>

#include "com_util.h"
#include "common/handles.h"
#include "recordset_object.h"

namespace object_passing {

namespace {

// Workers that were given up and still hang in an object's member; beyond this many a
// new copy is refused rather than another thread left behind.
constexpr int kMaxWorkers = 4;
// A worker's stack: a copy needs little, and the program's default is large (for the
// window's thread, which receives other programs' messages on it).
constexpr SIZE_T kWorkerStack = 256 * 1024;

struct FieldsRead {
    std::vector<FieldInfo> infos;
    std::vector<ComPtr<IDispatch>> objects;  // for reading record by record
};

// Fields, Count, and per field Item (looked up once), Name, Type, DefinedSize and
// Attributes. The count tells the work to do, and the deadline moves on by that.
std::optional<FieldsRead> ReadFieldsOneByOne(IDispatch* source, Deadline& deadline) {
    ComPtr<IDispatch> fields = GetDispatch(source, L"Fields");
    const auto count = GetLong(fields.Get(), L"Count");
    if (!count || *count < 1 || *count > kMaxCopiedFields || deadline.Passed()) return std::nullopt;
    deadline.Extend(static_cast<DWORD>(*count) * kFieldReadAllowanceMs);
    const Member item(fields.Get(), L"Item");
    FieldsRead read;
    for (int i = 0; i < *count; ++i) {
        if (deadline.Passed()) return std::nullopt;
        VARIANT index = LongArgument(i);
        Variant answer;
        if (FAILED(item.Call({&index}, answer.ptr())) || answer.get().vt != VT_DISPATCH || !answer.get().pdispVal)
            return std::nullopt;
        ComPtr<IDispatch> field(answer.get().pdispVal);
        const auto name = GetText(field.Get(), L"Name");
        const auto type = GetLong(field.Get(), L"Type");
        const auto size = GetLong(field.Get(), L"DefinedSize");
        const auto attributes = GetLong(field.Get(), L"Attributes");
        if (!name || !type || !size || !attributes) return std::nullopt;
        read.infos.push_back({*name, *type, *size, *attributes});
        read.objects.push_back(std::move(field));
    }
    return read;
}

std::optional<std::vector<FieldInfo>> ReadFieldInfos(IDispatch* source, Deadline& deadline) {
    const Member descriptions(source, L"FieldDescriptions");
    if (!descriptions.Found()) {
        auto read = ReadFieldsOneByOne(source, deadline);
        if (!read) return std::nullopt;
        return std::move(read->infos);
    }
    Variant value;
    if (deadline.Passed() || FAILED(descriptions.Call(value.ptr()))) return std::nullopt;
    return FieldsFromDescriptions(value.get(), kMaxCopiedFields);
}

// Every record from the first in one call; a recordset that cannot start at its first
// record by bookmark is moved there and read from its current record.
std::optional<Rows> ReadAllRows(IDispatch* source, const Member& getRows, int fields, const Deadline& deadline) {
    // One more than a copy takes, to tell a recordset that is too large.
    VARIANT count = LongArgument(kMaxCopiedRecords + 1);
    VARIANT first = LongArgument(adBookmarkFirst);
    Variant rows;
    if (deadline.Passed()) return std::nullopt;
    if (SUCCEEDED(getRows.Call({&count, &first}, rows.ptr())))
        return RowsFromMatrix(rows.get(), fields, kMaxCopiedRecords);

    // GetRows also refuses an empty recordset, having no record to start at.
    if (deadline.Passed()) return std::nullopt;
    CallByName(source, L"MoveFirst", {});
    if (deadline.Passed()) return std::nullopt;
    const auto atEnd = GetBool(source, L"EOF");
    if (!atEnd) return std::nullopt;
    if (*atEnd) return Rows();
    Variant rest;
    if (deadline.Passed() || FAILED(getRows.Call({&count}, rest.ptr()))) return std::nullopt;
    return RowsFromMatrix(rest.get(), fields, kMaxCopiedRecords);
}

std::optional<FieldValue> ReadValue(const Member& fieldValue) {
    Variant value;
    if (FAILED(fieldValue.Call(value.ptr()))) return std::nullopt;
    return TextOf(value.get());
}

// An object without GetRows: MoveFirst, then EOF, each Value and MoveNext per record,
// the members looked up once.
// Each record read moves the deadline on by kRecordReadAllowanceMs, up to
// kRecordsAllowanceMs in all: an object that never says EOF is still given up.
bool CopyRecordByRecord(IDispatch* source, const FieldsRead& fields, Recordset& copy, Deadline& deadline) {
    // A grid shows every record from the first; an empty recordset may refuse the move.
    CallByName(source, L"MoveFirst", {});
    const Member eof(source, L"EOF");
    const Member moveNext(source, L"MoveNext");
    std::vector<Member> values;
    for (const auto& field : fields.objects) values.emplace_back(field.Get(), L"Value");
    for (;;) {
        if (deadline.Passed()) return false;
        const auto atEnd = GetBool(eof);
        if (!atEnd) return false;
        if (*atEnd) return true;
        if (copy.RecordCount() >= kMaxCopiedRecords || !copy.AddNew()) return false;
        for (int i = 0; i < copy.FieldCount(); ++i) {
            auto value = ReadValue(values[static_cast<size_t>(i)]);
            if (!value || !copy.SetValue(i, std::move(*value))) return false;
        }
        if (FAILED(moveNext.Call())) return false;
        if (static_cast<DWORD>(copy.RecordCount()) * kRecordReadAllowanceMs <= kRecordsAllowanceMs)
            deadline.Extend(kRecordReadAllowanceMs);
    }
}

bool OpenWithFields(Recordset& copy, const std::vector<FieldInfo>& fields) {
    for (const FieldInfo& field : fields)
        if (!copy.AppendField(field)) return false;
    return copy.Open();
}

struct CopyJob {
    explicit CopyJob(DWORD milliseconds) : deadline(milliseconds) {}
    Deadline deadline;
    IStream* source = nullptr;  // the object, marshaled for the workers' apartment
    std::optional<Recordset> copy;
    common::UniqueHandle done;
};

void RunJob(CopyJob& job) {
    {
        ComPtr<IDispatch> source;
        if (SUCCEEDED(CoGetInterfaceAndReleaseStream(job.source, IID_IDispatch,
                                                     reinterpret_cast<void**>(source.GetAddressOf())))) {
            try {
                job.copy = CopyRecordset(source.Get(), job.deadline);
            } catch (...) {
                job.copy.reset();  // out of memory for a huge answer: no copy
            }
        }
        // Letting go of the object is one more call to its process: the waiting
        // thread need not wait for that too.
        SetEvent(job.done.get());
    }
}

// A worker of the multithreaded apartment, made at the first copy and kept: a thread
// and an apartment per copy cost more than the copy of a small recordset. A worker
// that was given up takes a new job only once its object has answered.
struct Worker {
    common::UniqueHandle thread;
    common::UniqueHandle ready;    // set by the window's thread once job is there
    std::shared_ptr<CopyJob> job;  // written by the window's thread only while not busy
    std::atomic<bool> busy{false};
};

DWORD WINAPI WorkerLoop(void* parameter) {
    Worker& worker = *static_cast<Worker*>(parameter);
    // The multithreaded apartment: its calls go straight to the object's process and
    // need no window of ours to come back.
    const bool apartment = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    for (;;) {
        if (WaitForSingleObject(worker.ready.get(), INFINITE) != WAIT_OBJECT_0) return 0;
        std::shared_ptr<CopyJob> job = std::move(worker.job);
        if (apartment) {
            RunJob(*job);
        } else {
            job->source->Release();
            SetEvent(job->done.get());
        }
        job.reset();
        worker.busy = false;
    }
}

// An idle worker, its thread started when it has none yet; null while every worker
// still hangs in an object.
Worker* IdleWorker() {
    // Never freed, not even at exit: a given-up worker may still be inside its object.
    static Worker* const pool = new Worker[kMaxWorkers];
    for (int i = 0; i < kMaxWorkers; ++i) {
        Worker& worker = pool[i];
        if (worker.busy) continue;
        if (!worker.thread) {
            worker.ready.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
            if (!worker.ready) return nullptr;
            worker.thread.reset(
                CreateThread(nullptr, kWorkerStack, WorkerLoop, &worker, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
            if (!worker.thread) return nullptr;
        }
        return &worker;
    }
    return nullptr;
}

}  // namespace

std::optional<FieldValue> TextOf(const VARIANT& value) {
    if (value.vt == VT_NULL || value.vt == VT_EMPTY) return FieldValue();
    // Only a plain value: an array is no field's value, and an object would be asked for
    // its own value by yet another call back.
    const VARTYPE type = value.vt & VT_TYPEMASK;
    if ((value.vt & VT_ARRAY) || type == VT_DISPATCH || type == VT_UNKNOWN || type == VT_VARIANT || type == VT_RECORD)
        return std::nullopt;
    Variant text;
    if (FAILED(VariantChangeTypeEx(text.ptr(), const_cast<VARIANT*>(&value), LOCALE_INVARIANT, 0, VT_BSTR)))
        return std::nullopt;
    return FieldValue(FromBstr(text.get().bstrVal));
}

std::optional<Rows> RowsFromMatrix(const VARIANT& value, int fields, int maxRecords) {
    const MatrixView matrix(value);
    if (!matrix.ok() || matrix.First() != fields || matrix.Second() > maxRecords) return std::nullopt;
    Rows rows(static_cast<size_t>(matrix.Second()));
    for (LONG r = 0; r < matrix.Second(); ++r) {
        auto& record = rows[static_cast<size_t>(r)];
        record.reserve(static_cast<size_t>(fields));
        for (LONG f = 0; f < fields; ++f) {
            auto text = TextOf(matrix.At(f, r));
            if (!text) return std::nullopt;
            record.push_back(std::move(*text));
        }
    }
    return rows;
}

std::optional<std::vector<FieldInfo>> FieldsFromDescriptions(const VARIANT& value, int maxFields) {
    const MatrixView matrix(value);
    if (!matrix.ok() || matrix.First() != kFieldDescriptionItems || matrix.Second() < 1 || matrix.Second() > maxFields)
        return std::nullopt;
    std::vector<FieldInfo> fields;
    for (LONG f = 0; f < matrix.Second(); ++f) {
        Variant name;
        if (FAILED(VariantChangeType(name.ptr(), const_cast<VARIANT*>(&matrix.At(0, f)), 0, VT_BSTR)))
            return std::nullopt;
        long numbers[3] = {};
        for (LONG item = 1; item < kFieldDescriptionItems; ++item) {
            Variant number;
            if (FAILED(VariantChangeType(number.ptr(), const_cast<VARIANT*>(&matrix.At(item, f)), 0, VT_I4)))
                return std::nullopt;
            numbers[item - 1] = number.get().lVal;
        }
        fields.push_back({FromBstr(name.get().bstrVal), numbers[0], numbers[1], numbers[2]});
    }
    return fields;
}

std::optional<Recordset> CopyRecordset(IDispatch* source, Deadline& deadline) {
    if (!source) return std::nullopt;
    Recordset copy;
    const Member getRows(source, L"GetRows");
    if (!getRows.Found()) {
        const auto fields = ReadFieldsOneByOne(source, deadline);
        if (!fields || !OpenWithFields(copy, fields->infos) || !CopyRecordByRecord(source, *fields, copy, deadline))
            return std::nullopt;
        return copy;
    }
    const auto fields = ReadFieldInfos(source, deadline);
    if (!fields || !OpenWithFields(copy, *fields)) return std::nullopt;
    const auto rows = ReadAllRows(source, getRows, copy.FieldCount(), deadline);
    if (!rows) return std::nullopt;
    for (const auto& record : *rows) {
        if (!copy.AddNew()) return std::nullopt;
        for (int f = 0; f < copy.FieldCount(); ++f)
            if (!copy.SetValue(f, record[static_cast<size_t>(f)])) return std::nullopt;
    }
    return copy;
}

std::optional<Recordset> CopyRecordsetWithin(IDispatch* source, DWORD milliseconds) {
    // A partner's call that arrives while we wait for an object is refused, so that
    // waits cannot pile up one inside the other.
    static bool waiting = false;
    if (!source || waiting) return std::nullopt;
    Worker* worker = IdleWorker();
    if (!worker) return std::nullopt;
    auto job = std::make_shared<CopyJob>(milliseconds);
    job->done.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!job->done || FAILED(CoMarshalInterThreadInterfaceInStream(IID_IDispatch, source, &job->source)))
        return std::nullopt;
    worker->busy = true;
    worker->job = job;
    SetEvent(worker->ready.get());
    // This wait serves what an outgoing call serves: sent messages (the window answers),
    // painting and incoming calls, and nothing the user types or clicks.
    waiting = true;
    HANDLE done = job->done.get();
    DWORD index = 0;
    // The worker may move the deadline on while we wait: wait again until the one in force.
    HRESULT hr = RPC_S_CALLPENDING;
    do {
        hr = CoWaitForMultipleHandles(0, job->deadline.Left(), 1, &done, &index);
    } while (hr == RPC_S_CALLPENDING && !job->deadline.Passed());
    waiting = false;
    if (hr != S_OK) return std::nullopt;
    return std::move(job->copy);
}

}  // namespace object_passing
