// The rules without windows: the picture bag's bytes, the box's image, the recordset,
// the sample values, the registration, and a recordset copied through its members.
#include <gtest/gtest.h>

#include <cmath>

#include "bitmap.h"
#include "common/text.h"
#include "com_util.h"
#include "controls.h"
#include "dispatch.h"
#include "partner_calls.h"
#include "property_bag.h"
#include "recordset.h"
#include "recordset_copy.h"
#include "recordset_object.h"
#include "registration.h"
#include "sample.h"

namespace {

using namespace object_passing;

// Gives the four bytes least significant first, the order of the numbers in a bag: 256 becomes 0,
// 1, 0, 0. The casts keep the low eight bits of each shifted value, so the result doesn't depend
// on the machine's own byte order.
std::vector<std::uint8_t> Uint32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

// Appends the parts in order with nothing between them. A length in front of a part is therefore a
// part of its own, which lets a case state a length that doesn't match the bytes after it. An
// empty part adds nothing.
std::vector<std::uint8_t> Join(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// What Value gives for a current record holding the value.
std::optional<FieldValue> Current(FieldValue value) {
    // The outer optional says whether there is a current record, the inner FieldValue whether its
    // value is Null. Current(std::nullopt) is thus a filled outer optional around a Null;
    // comparing with a bare std::nullopt would mean "no current record" instead.
    return std::optional<FieldValue>(std::move(value));
}

const std::vector<std::uint8_t> kSignature = {'K', 'P', 'B', '1'};
// Two bytes for each character, low byte first and without a closing null. The five characters
// take ten bytes, but the length written before the name is 5: it counts characters, not bytes.
const std::vector<std::uint8_t> kImageName = {'I', 0, 'm', 0, 'a', 0, 'g', 0, 'e', 0};

// A bag of one entry "Image" holding a 2 x 1 picture, byte by byte as documented.
std::vector<std::uint8_t> TwoPixelBag() {
    // After the signature come the number of entries (1), the name's length, the name, the kind
    // and the value's length. The value is 16 bytes: 4 for the width, 4 for the height and 4 for
    // each of the two pixels. A pixel is stored blue, green, red, 0, so Rgb(0x11, 0x22, 0x33)
    // appears as 33 22 11 00.
    return Join({kSignature,
                 Uint32(1),
                 Uint32(5),
                 kImageName,
                 Uint32(kPictureKind),
                 Uint32(16),
                 Uint32(2),
                 Uint32(1),
                 {0x33, 0x22, 0x11, 0},
                 {0x66, 0x55, 0x44, 0}});
}

TEST(PictureBag, WritesTheDocumentedLayout) {
    Bitmap picture(2, 1, 0);
    picture.Set(0, 0, Rgb(0x11, 0x22, 0x33));
    picture.Set(1, 0, Rgb(0x44, 0x55, 0x66));
    PropertyBag bag;
    bag.WritePicture(L"Image", picture);
    // Compares with bytes written by hand, not with what the reader accepts. A change made to the
    // writer and the reader alike would still fail here, as it must: bags written earlier would no
    // longer be read.
    EXPECT_EQ(bag.Contents(), TwoPixelBag());
}

TEST(PictureBag, ReadsBackItsPictureByNameWhateverTheCase) {
    PropertyBag bag;
    ASSERT_TRUE(bag.SetContents(TwoPixelBag()));
    for (const wchar_t* name : {L"Image", L"IMAGE", L"image"}) {
        const auto picture = bag.ReadPicture(name);
        ASSERT_TRUE(picture) << name;
        EXPECT_EQ(picture->width, 2);
        // The second pixel has three different channels, so a swap of red and blue or a wrong
        // offset to the pixels shows up here.
        EXPECT_EQ(picture->At(1, 0), Rgb(0x44, 0x55, 0x66));
    }
    EXPECT_FALSE(bag.ReadPicture(L"Picture"));

    // Writing a name again replaces its value.
    bag.WritePicture(L"image", Bitmap(3, 3, Rgb(1, 2, 3)));
    // The bag held "Image" and was given "image". Names are compared without case on writing too,
    // so the count stays 1 and the 3 x 3 picture is found under the old spelling.
    EXPECT_EQ(bag.Count(), 1u);
    EXPECT_EQ(bag.ReadPicture(L"Image")->width, 3);
}

TEST(PictureBag, RefusesBytesThatAreNoBagAndKeepsWhatItHeld) {
    const auto good = TwoPixelBag();
    auto trailing = good;
    trailing.push_back(0);
    auto cut = good;
    cut.pop_back();
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    // Each case breaks the layout at a different point. "More entries than bytes" announces two
    // entries and ends there; the value that is too long announces 99 bytes and brings none. A bag
    // with bytes left over is refused just as one that ends early.
    const Case kCases[] = {
        {"empty", {}},
        {"another signature", Join({{'K', 'P', 'B', '2'}, Uint32(0)})},
        {"no count", kSignature},
        {"a byte left over", trailing},
        {"a pixel cut short", cut},
        {"more entries than bytes", Join({kSignature, Uint32(2)})},
        {"a name of no characters", Join({kSignature, Uint32(1), Uint32(0), Uint32(1), Uint32(0)})},
        {"a name longer than allowed", Join({kSignature, Uint32(1), Uint32(256)})},
        {"a value longer than the bytes", Join({kSignature, Uint32(1), Uint32(5), kImageName, Uint32(1), Uint32(99)})},
    };
    for (const Case& c : kCases) {
        PropertyBag bag;
        // Each case starts with a bag that already holds a picture. That the picture can still be
        // read after the refusal shows that SetContents takes over new contents only once all of
        // them have been accepted.
        ASSERT_TRUE(bag.SetContents(good));
        EXPECT_FALSE(bag.SetContents(c.bytes)) << c.what;
        EXPECT_TRUE(bag.ReadPicture(L"Image")) << c.what;
    }
}

TEST(PictureBag, AnEntryImageThatHoldsNoPictureReadsAsNone) {
    struct Case {
        const char* what;
        std::uint32_t kind;
        std::vector<std::uint8_t> value;
    };
    // Here the bag is well formed and only the value is unfit, so SetContents accepts it and
    // ReadPicture must do the refusing. In the last case a 2 x 2 picture needs 8 + 4 * 4 = 24
    // bytes but has 12. The first value would be a complete 1 x 1 picture if its kind were
    // kPictureKind.
    const Case kCases[] = {
        {"another kind", 2, Join({Uint32(1), Uint32(1), Uint32(0)})},
        {"no width", kPictureKind, {}},
        {"width 0", kPictureKind, Join({Uint32(0), Uint32(1)})},
        {"too wide", kPictureKind, Join({Uint32(kMaxPictureSide + 1), Uint32(1)})},
        {"fewer pixels than its size", kPictureKind, Join({Uint32(2), Uint32(2), Uint32(0)})},
    };
    for (const Case& c : kCases) {
        PropertyBag bag;
        // The value's length is taken from the value itself, so the entry's framing stays right
        // even for an empty value; otherwise SetContents would refuse the bag and ReadPicture
        // would go untested.
        const auto bytes = Join({kSignature, Uint32(1), Uint32(5), kImageName, Uint32(c.kind),
                                 Uint32(static_cast<std::uint32_t>(c.value.size())), c.value});
        ASSERT_TRUE(bag.SetContents(bytes)) << c.what;
        EXPECT_FALSE(bag.ReadPicture(L"Image")) << c.what;
    }
}

TEST(PictureBox, ImageShowsThePictureAtTheTopLeftCutOffOrSurrounded) {
    Bitmap picture(4, 3, 0);
    // Each pixel carries its own x and y as its colour, so an image that is shifted, mirrored or
    // has its axes swapped differs from the expected one.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) picture.Set(x, y, Rgb(x, y, 9));
    // No pixel of the picture has this colour, as x and y stay below 4. Background and picture
    // can't be mistaken for each other.
    constexpr std::uint32_t back = Rgb(200, 200, 200);
    struct Case {
        int width, height;
    };
    // Smaller, equal and larger than the 4 x 3 picture, then 6 x 1, which cuts it off below and
    // surrounds it on the right at once. For 0 x 0 the pixel loops don't run: what counts is that
    // an empty image comes back with that size.
    for (const Case c : {Case{2, 2}, Case{4, 3}, Case{6, 5}, Case{6, 1}, Case{0, 0}}) {
        const Bitmap image = ComposeAtTopLeft(picture, c.width, c.height, back);
        ASSERT_EQ(image.width, c.width);
        ASSERT_EQ(image.height, c.height);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                EXPECT_EQ(image.At(x, y), x < 4 && y < 3 ? Rgb(x, y, 9) : back)
                    << c.width << "x" << c.height << " at " << x << "," << y;
    }
}

// A recordset has two phases: fields are added while it is closed, and Open, which needs at least
// one field, ends that for good. Existing records therefore never have to be widened for a new
// field.
TEST(Recordset, FieldsAreAppendedOnceByNameAndOnlyBeforeOpen) {
    Recordset rs;
    EXPECT_FALSE(rs.Open()) << "no fields";
    EXPECT_TRUE(rs.AppendField({L"f1", adVarChar, 10, adFldUnspecified}));
    EXPECT_FALSE(rs.AppendField({L"F1", adVarChar, 10, adFldUnspecified})) << "same name";
    EXPECT_FALSE(rs.AppendField({L"", adVarChar, 10, adFldUnspecified})) << "no name";
    EXPECT_TRUE(rs.Open());
    EXPECT_FALSE(rs.Open()) << "opened twice";
    EXPECT_FALSE(rs.AppendField({L"f2", adVarChar, 10, adFldUnspecified})) << "after open";
    // FieldIndex gives an optional, so the valid index 0 differs from "not found". The refused
    // "f2" must have left no field behind.
    EXPECT_EQ(rs.FieldIndex(L"F1"), 0);
    EXPECT_FALSE(rs.FieldIndex(L"f2"));
}

TEST(Recordset, NewRecordsTakeValuesAndAreWalkedFromTheFirst) {
    Recordset rs = NewSampleRecordset();
    // With no records the position is before the first and past the last at once, so Bof and Eof
    // are both true.
    EXPECT_TRUE(rs.Eof());
    EXPECT_TRUE(rs.Bof());
    EXPECT_FALSE(rs.SetValue(0, L"1")) << "no current record";
    for (const wchar_t* first : {L"0", L"89999"}) {
        ASSERT_TRUE(rs.AddNew());
        // AddNew makes the new record the current one, so Value and SetValue work on it before
        // Update has been called.
        EXPECT_EQ(rs.Value(1), Current(std::nullopt)) << "a new record holds Nulls";
        EXPECT_TRUE(rs.SetValue(0, first));
        EXPECT_TRUE(rs.Update());
    }
    // The defined size of 10 is a limit in characters: eleven are refused, ten are accepted. The
    // record added last is still current after Update, so its "89999" is what gets overwritten, as
    // the walk below shows.
    EXPECT_FALSE(rs.SetValue(0, L"12345678901")) << "longer than the defined size";
    EXPECT_TRUE(rs.SetValue(0, L"1234567890"));
    EXPECT_FALSE(rs.SetValue(3, L"1")) << "no such field";

    ASSERT_TRUE(rs.MoveFirst());
    EXPECT_EQ(rs.Value(0), Current(L"0"));
    ASSERT_TRUE(rs.MoveNext());
    EXPECT_EQ(rs.Value(0), Current(L"1234567890"));
    // Moving from the last record to the end succeeds; only a move that starts at the end fails. A
    // loop must therefore ask Eof and not rely on the result of MoveNext.
    ASSERT_TRUE(rs.MoveNext());
    EXPECT_TRUE(rs.Eof());
    EXPECT_FALSE(rs.MoveNext());
    // At the end the outer optional is empty, which is not the same as a current record holding
    // Null.
    EXPECT_FALSE(rs.Value(0));
}

TEST(Sample, ValuesAreIntegersFrom0To89999AsDecimalText) {
    struct Case {
        double r;
        const wchar_t* text;
    };
    // The texts are r * 90000 cut to a whole number: 0.5 gives 45000, and 0.99999 gives 89999.1
    // and so 89999. The generator doesn't reach 1.0, but SampleValue keeps it at 89999 where the
    // product would be 90000. The nextafter case is the largest double below 1.
    const Case kCases[] = {
        {0.0, L"0"},    {0.5, L"45000"}, {1.0 / 90000, L"1"}, {0.99999, L"89999"}, {std::nextafter(1.0, 0.0), L"89999"},
        {1.0, L"89999"}};
    for (const Case& c : kCases) EXPECT_EQ(SampleValue(c.r), c.text) << c.r;

    const Recordset rs = NewSampleRecordset();
    ASSERT_EQ(rs.FieldCount(), kSampleFields);
    // Sample names count from 1 while Field counts from 0, hence j - 1.
    for (int j = 1; j <= kSampleFields; ++j) {
        const FieldInfo& f = rs.Field(j - 1);
        EXPECT_EQ(f.name, SampleFieldName(j));
        EXPECT_EQ(f.type, adVarChar);
        EXPECT_EQ(f.definedSize, 10);
        EXPECT_EQ(f.attributes, adFldUnspecified);
    }

    SampleGenerator random;
    random.Reseed();
    for (int i = 0; i < 1000; ++i) {
        const double r = random.Next();
        ASSERT_TRUE(r >= 0.0 && r < 1.0) << r;
    }
}

TEST(CommonDialog, FilterPartsEndInNulls) {
    // Each "|" becomes a null, and two nulls end the list, as the common dialog expects. The
    // explicit length is needed because a wstring made from a pointer alone would stop at the
    // first null: 23 characters and a null, 17 characters and two nulls make 43.
    EXPECT_EQ(DialogFilter(L"图像文件(*.bmp;*.jpg;*.gif)|*.bmp;*.jpg;*.gif"),
              std::wstring(L"图像文件(*.bmp;*.jpg;*.gif)\0*.bmp;*.jpg;*.gif\0\0", 43));
}

TEST(Registration, NamesTheRunningExecutableAsTheLocalServerAndTheLibraryOfItsPlatform) {
    struct Case {
        Platform platform;
        const wchar_t* entry;  // the type library's file for this platform
        const wchar_t* other;  // which this copy leaves to the other architecture's
    };
    const Case kCases[] = {{Platform::Win32, L"win32", L"win64"}, {Platform::Win64, L"win64", L"win32"}};
    for (const Case& c : kCases) {
        // The three GUIDs differ in their first number only. Were ClassRegistration to put one in
        // another's place, the keys looked up below would be missing or hold the wrong text.
        ServerIdentity server{L"Korvel_54_A",   L"Korvel_54_A.cPassing", {0x1, 0, 0, {0}},
                              {0x2, 0, 0, {0}}, {0x3, 0, 0, {0}},        L"C:\\Program Files\\Korvel\\Korvel_54_A.exe",
                              c.platform};
        const auto values = ClassRegistration(server);
        // An empty name stands for a key's default value. A value that isn't there gives the text
        // "(missing)", so the test can also demand that an entry is absent, and a failure prints
        // something readable.
        auto find = [&](const std::wstring& key, const std::wstring& name = L"") {
            for (const auto& v : values)
                if (v.key == key && v.name == name) return v.data;
            return std::wstring(L"(missing)");
        };
        const std::wstring clsid = GuidText(server.clsid);
        const std::wstring library = L"TypeLib\\" + GuidText(server.libid) + L"\\1.0\\0\\";
        const std::string what = common::ToUtf8(c.entry);
        EXPECT_EQ(find(L"Korvel_54_A.cPassing\\CLSID"), clsid) << what;
        // The command line is quoted because the path contains spaces and the system appends its
        // own switch when it starts the server. The type library's entry further down is a plain
        // file path and has no quotes.
        EXPECT_EQ(find(L"CLSID\\" + clsid + L"\\LocalServer32"), L"\"C:\\Program Files\\Korvel\\Korvel_54_A.exe\"")
            << what;
        EXPECT_EQ(find(L"CLSID\\" + clsid + L"\\ProgID"), L"Korvel_54_A.cPassing") << what;
        EXPECT_EQ(find(library + c.entry), server.exePath) << what;
        // Each copy writes the library entry of its own platform only. The 32-bit and the 64-bit
        // program can then be registered side by side, neither replacing the other's library path.
        EXPECT_EQ(find(library + c.other), L"(missing)") << what;
        EXPECT_EQ(find(L"Interface\\" + GuidText(server.iid) + L"\\TypeLib"), GuidText(server.libid)) << what;
    }
    EXPECT_EQ(kOwnPlatform, sizeof(void*) == 8 ? Platform::Win64 : Platform::Win32);
    // The flag names the registry view outright, so the same keys are reached whatever the
    // architecture of the process that asks.
    EXPECT_EQ(RegistryView(Platform::Win32), static_cast<REGSAM>(KEY_WOW64_32KEY));
    EXPECT_EQ(RegistryView(Platform::Win64), static_cast<REGSAM>(KEY_WOW64_64KEY));
}

TEST(Registration, TheTwoSwitchesOfAnAutomationServerAreKnownWhereverTheyStand) {
    struct Case {
        const wchar_t* commandLine;
        StartMode mode;
    };
    // A switch counts only as a whole word with "/" or "-" before it, in any case: "/regservers"
    // and a bare "regserver" are ordinary arguments. The quoted program path is stepped over, even
    // where a folder name contains " /regserver". "-Embedding", which COM adds when it starts a
    // server, means a normal run. With both switches, as in the case here, unregistering wins.
    const Case kCases[] = {
        {L"Korvel_54_A.exe", StartMode::Run},
        {L"\"C:\\Program Files\\K\\Korvel_54_A.exe\" -Embedding", StartMode::Run},
        {L"Korvel_54_A.exe /regserver", StartMode::RegisterOnly},
        {L"\"C:\\a b\\Korvel_54_A.exe\"   -RegServer  ", StartMode::RegisterOnly},
        {L"Korvel_54_A.exe /UNREGSERVER", StartMode::UnregisterOnly},
        {L"Korvel_54_A.exe -Embedding /unregserver", StartMode::UnregisterOnly},
        {L"Korvel_54_A.exe /regserver /unregserver", StartMode::UnregisterOnly},
        {L"Korvel_54_A.exe /regservers", StartMode::Run},
        {L"Korvel_54_A.exe regserver", StartMode::Run},
        {L"\"C:\\regserver\\ /regserver\\Korvel_54_A.exe\"", StartMode::Run},
        {L"", StartMode::Run},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(static_cast<int>(StartModeOf(c.commandLine)), static_cast<int>(c.mode))
            << common::ToUtf8(c.commandLine);
}

TEST(Registration, TheIdentityComesFromTheOwnTypeLibrary) {
    // Declared before everything that uses COM, so it is destroyed last and the objects are
    // released while the apartment still exists. The other tests with a ComApartment keep the same
    // order.
    ComApartment com;
    const auto server = OwnIdentity(L"cPassing");
    ASSERT_TRUE(server);
    // The expected names are those of Korvel_54_A, so the test program has to have that library as
    // its own.
    EXPECT_EQ(server->libraryName, L"Korvel_54_A");
    EXPECT_EQ(server->progId, L"Korvel_54_A.cPassing");
    EXPECT_TRUE(IsEqualIID(server->iid, __uuidof(_cPassing)));
    EXPECT_EQ(server->platform, kOwnPlatform);
}

// The marshaler of a 64-bit process reads the function table's offsets from the library:
// a library made for win32 would name the wrong members there.
TEST(Registration, TheOwnTypeLibraryIsMadeForTheProgramsArchitecture) {
    ComApartment com;
    ITypeLib* library = OwnTypeLibrary();
    ASSERT_NE(library, nullptr);
    TLIBATTR* attributes = nullptr;
    ASSERT_EQ(library->GetLibAttr(&attributes), S_OK);
    // The attributes belong to the library and are gone after ReleaseTLibAttr, so the value is
    // copied out first. The release also comes before the check, so it happens whatever the check
    // finds.
    const SYSKIND made = attributes->syskind;
    library->ReleaseTLibAttr(attributes);
    EXPECT_EQ(made, sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32);
}

// Through the automation members by name, as a partner in another process uses them.
TEST(RecordsetObject, IsBuiltAndCopiedThroughItsMembersByName) {
    ComApartment com;
    auto records = std::make_shared<Recordset>();
    ComPtr<_Recordset> object = NewRecordsetObject(records);
    // The typed object is used only through IDispatch from here on. Each member is looked up by
    // name and takes its arguments as VARIANTs, which tests the conversions that a direct call
    // would skip.
    IDispatch* rs = object.Get();
    ComPtr<IDispatch> fields = GetDispatch(rs, L"Fields");
    ASSERT_TRUE(fields);

    Variant name, type, size, attributes;
    name.ptr()->vt = VT_BSTR;
    name.ptr()->bstrVal = SysAllocString(L"f1");
    type.ptr()->vt = VT_I4;
    type.ptr()->lVal = adVarChar;
    size.ptr()->vt = VT_I4;
    size.ptr()->lVal = 5;
    attributes.ptr()->vt = VT_I4;
    attributes.ptr()->lVal = adFldUnspecified;
    ASSERT_EQ(CallByName(fields.Get(), L"Append", {name.ptr(), type.ptr(), size.ptr(), attributes.ptr()}), S_OK);
    ASSERT_EQ(CallByName(rs, L"Open", {}), S_OK) << "no source, no connection, the rest unspecified";
    EXPECT_EQ(GetLong(fields.Get(), L"Count"), 1);

    // The same name variant that was passed to Append now serves as the index of Item.
    ComPtr<IDispatch> f1 = GetDispatch(fields.Get(), L"Item", name.ptr());
    ASSERT_TRUE(f1);
    // The puts run in order on one record, so each starts from what the last one left. 12345 has
    // five digits and just fits the defined size of 5; 123456 has six, is refused and leaves "2.5"
    // standing; Null then replaces it.
    struct Put {
        VARTYPE vt;
        double number;
        HRESULT result;
        FieldValue stored;
    };
    // A number assigned to a text field is stored as its decimal text.
    const Put kPuts[] = {{VT_I4, 12345, S_OK, L"12345"},
                         {VT_R8, 2.5, S_OK, L"2.5"},
                         {VT_I4, 123456, E_FAIL, L"2.5"},
                         {VT_NULL, 0, S_OK, std::nullopt}};
    ASSERT_EQ(CallByName(rs, L"AddNew", {}), S_OK);
    for (const Put& p : kPuts) {
        Variant value;
        value.ptr()->vt = p.vt;
        if (p.vt == VT_I4) value.ptr()->lVal = static_cast<LONG>(p.number);
        if (p.vt == VT_R8) value.ptr()->dblVal = p.number;
        // Only success or failure is compared, so E_FAIL in the table stands for any failing
        // HRESULT.
        EXPECT_EQ(SUCCEEDED(PutByName(f1.Get(), L"Value", value.ptr())), SUCCEEDED(p.result)) << p.number;
        EXPECT_EQ(records->Value(0), Current(p.stored)) << p.number;
    }
    // AddNew comes without an Update for the record before it, and that record is kept all the
    // same: the copy below finds two, the first with its Null.
    ASSERT_EQ(CallByName(rs, L"AddNew", {}), S_OK);
    // Set on the Recordset directly and read back through the object's members below: both work on
    // the same shared records, not on copies.
    records->SetValue(0, L"last");
    ASSERT_EQ(CallByName(rs, L"Update", {}), S_OK);

    const auto copy = CopyRecordset(rs, Deadline(5000));
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->FieldCount(), 1);
    EXPECT_EQ(copy->Field(0).name, L"f1");
    EXPECT_EQ(copy->Field(0).definedSize, 5);
    EXPECT_EQ(copy->Field(0).attributes, adFldUnspecified);
    ASSERT_EQ(copy->RecordCount(), 2);
    EXPECT_EQ(copy->ValueAt(0, 0), FieldValue());
    EXPECT_EQ(copy->ValueAt(1, 0), FieldValue(L"last"));

    // An object without those members gives no copy.
    EXPECT_FALSE(CopyRecordset(fields.Get(), Deadline(5000)));
}

// Three records of two fields: ("a1", "b1"), ("a2", Null), ("a3", "b3").
std::shared_ptr<Recordset> ThreeRecords() {
    // Shared, because the automation object made from it and the test both hold the same records.
    // The last record added is current on return, so a test that wants to start elsewhere has to
    // move first.
    auto rs = std::make_shared<Recordset>();
    rs->AppendField({L"a", adVarWChar, 10, adFldUnspecified});
    rs->AppendField({L"b", adVarChar, 10, adFldUnspecified});
    rs->Open();
    const FieldValue kValues[][2] = {{L"a1", L"b1"}, {L"a2", std::nullopt}, {L"a3", L"b3"}};
    for (const auto& record : kValues) {
        rs->AddNew();
        rs->SetValue(0, record[0]);
        rs->SetValue(1, record[1]);
        rs->Update();
    }
    return rs;
}

TEST(Recordset, GetRowsReadsFromTheStartAndMovesPastWhatItRead) {
    // An expected std::nullopt means that GetRows refuses the call, which is different from giving
    // no rows. In each refused case "after" equals "position": a refusal doesn't move the current
    // record.
    struct Case {
        const char* what;
        int position;  // moves before the call
        long rows;
        RowsStart start;
        std::vector<int> fields;
        std::optional<Rows> expected;
        int after;  // the current record afterwards (3: the end)
    };
    const FieldValue null;
    // Here the outer vector holds the records and the inner ones their fields. The array passed
    // through automation has its indices the other way round, field first.
    const Rows all = {{L"a1", L"b1"}, {L"a2", null}, {L"a3", L"b3"}};
    // An empty field list means all fields; a list gives the columns in its own order, repeats
    // included. Asking for 50 from the second record gives the two that are left and ends at 3. A
    // bookmark start ignores the position: from the third record, First still reads all three.
    const Case kCases[] = {
        {"all the rest from the first", 0, adGetRowsRest, RowsStart::Current, {}, all, 3},
        {"all the rest from the second", 1, adGetRowsRest, RowsStart::Current, {}, Rows(all.begin() + 1, all.end()), 3},
        {"two from the first", 0, 2, RowsStart::Current, {}, Rows(all.begin(), all.begin() + 2), 2},
        {"more than there are", 1, 50, RowsStart::Current, {}, Rows(all.begin() + 1, all.end()), 3},
        {"from the first bookmark, wherever the position", 2, adGetRowsRest, RowsStart::First, {}, all, 3},
        {"from the last bookmark", 0, adGetRowsRest, RowsStart::Last, {}, Rows{all[2]}, 3},
        {"one field, by index", 0, 2, RowsStart::Current, {1}, Rows{{L"b1"}, {null}}, 2},
        {"fields in another order, one twice", 2, 1, RowsStart::Current, {1, 0, 1}, Rows{{L"b3", L"a3", L"b3"}}, 3},
        {"at the end: no record to start at", 3, adGetRowsRest, RowsStart::Current, {}, std::nullopt, 3},
        {"no rows asked", 0, 0, RowsStart::Current, {}, std::nullopt, 0},
        {"a count below the rest", 0, -2, RowsStart::Current, {}, std::nullopt, 0},
        {"a field that is not there", 0, 1, RowsStart::Current, {2}, std::nullopt, 0},
    };
    for (const Case& c : kCases) {
        auto rs = ThreeRecords();
        rs->MoveFirst();
        // From the first of three records, three moves reach the end, which is how the case
        // without a start record is set up.
        for (int i = 0; i < c.position; ++i) rs->MoveNext();
        EXPECT_EQ(rs->GetRows(c.rows, c.start, c.fields), c.expected) << c.what;
        // The current record afterwards, by its value of the first field.
        if (c.after == 3) {
            EXPECT_TRUE(rs->Eof()) << c.what;
        } else {
            // "after" counts from 0 and the sample texts from 1, so 2 stands for the record with
            // "a3".
            EXPECT_EQ(rs->Value(0), Current(L"a" + std::to_wstring(c.after + 1))) << c.what;
        }
    }
}

// GetRows and FieldDescriptions by name, as another program calls them: fields x
// records, the first index running fastest, as the well-known recordset lays it out.
TEST(RecordsetObject, GivesItsRowsAndFieldsInOneCallEach) {
    ComApartment com;
    auto records = ThreeRecords();
    records->MoveFirst();
    ComPtr<_Recordset> object = NewRecordsetObject(records);
    IDispatch* rs = object.Get();

    Variant rows;
    ASSERT_EQ(CallByName(rs, L"GetRows", {}, rows.ptr()), S_OK) << "all defaults: the rest from the current record";
    {
        const MatrixView matrix(rows.get());
        ASSERT_TRUE(matrix.ok());
        // First counts the fields and Second the records, so At takes the field and then the
        // record: At(0, 2) is "a3".
        ASSERT_EQ(matrix.First(), 2);
        ASSERT_EQ(matrix.Second(), 3);
        EXPECT_EQ(FromBstr(matrix.At(0, 0).bstrVal), L"a1");
        EXPECT_EQ(FromBstr(matrix.At(1, 0).bstrVal), L"b1");
        EXPECT_EQ(matrix.At(1, 1).vt, VT_NULL);
        EXPECT_EQ(FromBstr(matrix.At(0, 2).bstrVal), L"a3");
        LONG indices[2] = {1, 2};  // field b of the third record, by the platform's own indexing
        // SafeArrayGetElement puts a copy into the variant, including its string, so element owns
        // what it holds apart from the array. Reading through the system's function proves the
        // layout without relying on MatrixView.
        Variant element;
        ASSERT_EQ(SafeArrayGetElement(rows.get().parray, indices, element.ptr()), S_OK);
        EXPECT_EQ(FromBstr(element.get().bstrVal), L"b3");
    }
    EXPECT_EQ(GetBool(rs, L"EOF"), true) << "the position moved past the rows read";
    Variant none;
    EXPECT_TRUE(FAILED(CallByName(rs, L"GetRows", {}, none.ptr()))) << "at the end";

    // Rows, Start and Fields: a name, an index or an array of them.
    VARIANT two = LongArgument(2), first = LongArgument(adBookmarkFirst), index = LongArgument(0);
    Variant name;
    name.ptr()->vt = VT_BSTR;
    name.ptr()->bstrVal = SysAllocString(L"B");
    // The array owns its elements: SafeArrayPutElement stores a copy of each VARIANT and its
    // string, so name remains valid for its own case below.
    UniqueSafeArray list(SafeArrayCreateVector(VT_VARIANT, 0, 2));
    {
        LONG i = 0;
        SafeArrayPutElement(list.get(), &i, name.ptr());
        i = 1;
        SafeArrayPutElement(list.get(), &i, &index);
    }
    // A plain VARIANT that only borrows the array from list. It must not be cleared, or the array
    // would be freed twice, and it may be used only while list lives.
    VARIANT both;
    both.vt = VT_ARRAY | VT_VARIANT;
    both.parray = list.get();
    struct FieldsCase {
        const char* what;
        VARIANT* fields;
        std::vector<std::wstring> firstRecord;
    };
    const FieldsCase kFields[] = {{"a name, any case", name.ptr(), {L"b1"}},
                                  {"an index", &index, {L"a1"}},
                                  {"an array of both", &both, {L"b1", L"a1"}}};
    for (const FieldsCase& c : kFields) {
        Variant some;
        // Starting at the first bookmark makes the cases independent of each other and of the end
        // reached above. Two records are read each time, which leaves the position on the third.
        // The array case asks for "B" and then 0, so the columns come out as b, a.
        ASSERT_EQ(CallByName(rs, L"GetRows", {&two, &first, c.fields}, some.ptr()), S_OK) << c.what;
        const MatrixView matrix(some.get());
        ASSERT_EQ(matrix.First(), static_cast<LONG>(c.firstRecord.size())) << c.what;
        ASSERT_EQ(matrix.Second(), 2) << c.what;
        for (size_t f = 0; f < c.firstRecord.size(); ++f)
            EXPECT_EQ(FromBstr(matrix.At(static_cast<LONG>(f), 0).bstrVal), c.firstRecord[f]) << c.what;
        EXPECT_EQ(GetBool(rs, L"EOF"), false) << c.what << ": one record left";
    }

    Variant descriptions;
    ASSERT_EQ(CallByName(rs, L"FieldDescriptions", {}, descriptions.ptr()), S_OK);
    // The receiver's own reader turns the array back into fields, so both sides of the exchange
    // are checked together.
    const auto fields = FieldsFromDescriptions(descriptions.get(), kMaxCopiedFields);
    ASSERT_TRUE(fields);
    ASSERT_EQ(fields->size(), 2u);
    EXPECT_EQ((*fields)[0].name, L"a");
    EXPECT_EQ((*fields)[0].type, adVarWChar);
    EXPECT_EQ((*fields)[1].name, L"b");
    EXPECT_EQ((*fields)[1].definedSize, 10);
    EXPECT_EQ((*fields)[1].attributes, adFldUnspecified);
}

// Answers of GetRows and FieldDescriptions that a lying object may give.
TEST(RecordsetCopy, RefusesAnswersThatAreNotWhatWasAsked) {
    ComApartment com;
    auto matrix = [](LONG first, LONG second, VARTYPE vt) {
        // Shared so that the table of cases can hold the variant by pointer without copying the
        // array in it.
        auto v = std::make_shared<Variant>();
        v->ptr()->vt = VT_ARRAY | VT_VARIANT;
        // Fills each element with one value of the wanted type; VT_NULL needs nothing beyond its
        // type. release() hands the finished array over to the variant, which must be the only
        // owner.
        v->ptr()->parray = MakeMatrix(first, second, [&](LONG, LONG, VARIANT& e) {
                               e.vt = vt;
                               if (vt == VT_BSTR) e.bstrVal = SysAllocString(L"7");
                               if (vt == VT_I4) e.lVal = 7;
                               if (vt == (VT_ARRAY | VT_UI1)) e.parray = SafeArrayCreateVector(VT_UI1, 0, 1);
                               return S_OK;
                           }).release();
        return v;
    };
    auto text = std::make_shared<Variant>();
    text->ptr()->vt = VT_BSTR;
    text->ptr()->bstrVal = SysAllocString(L"rows");
    auto vector = std::make_shared<Variant>();
    vector->ptr()->vt = VT_ARRAY | VT_VARIANT;
    // Three variants, the right element type, but in one dimension: the check has to look at the
    // number of dimensions before it reads any bounds of the second.
    vector->ptr()->parray = SafeArrayCreateVector(VT_VARIANT, 0, 3);
    struct Case {
        const char* what;
        std::shared_ptr<Variant> value;
        bool rows;  // read as the rows of 2 fields, at most 5 records
        bool descriptions;
    };
    // Rows need exactly 2 in the first dimension and at most 5 in the second; descriptions need 4,
    // one for each property of a field, and 1 to 5 fields. Zero records is a valid answer, zero
    // fields is not, just as Recordset can't be opened without fields. Elements that are arrays
    // are refused because they have no text.
    const Case kCases[] = {
        {"2 x 5 texts", matrix(2, 5, VT_BSTR), true, false},
        {"2 x 0: no records", matrix(2, 0, VT_BSTR), true, false},
        {"numbers and Nulls read as texts", matrix(2, 1, VT_I4), true, false},
        {"2 x 6: more records than allowed", matrix(2, 6, VT_BSTR), false, false},
        {"3 x 1: another number of fields", matrix(3, 1, VT_BSTR), false, false},
        {"an element that is an array", matrix(2, 1, VT_ARRAY | VT_UI1), false, false},
        {"a text, no array", text, false, false},
        {"one dimension", vector, false, false},
        {"4 x 2 descriptions", matrix(4, 2, VT_I4), false, true},
        {"4 x 0: no fields", matrix(4, 0, VT_I4), false, false},
        {"4 x 6: more fields than allowed", matrix(4, 6, VT_I4), false, false},
        {"descriptions that are arrays", matrix(4, 1, VT_ARRAY | VT_UI1), false, false},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(RowsFromMatrix(c.value->get(), 2, 5).has_value(), c.rows) << c.what;
        EXPECT_EQ(FieldsFromDescriptions(c.value->get(), 5).has_value(), c.descriptions) << c.what;
    }
    // One record of two fields: the numbers arrive as decimal text. The Nulls in the next check
    // stay Null and don't become empty texts.
    EXPECT_EQ(RowsFromMatrix(matrix(2, 1, VT_I4)->get(), 2, 5), Rows({{L"7", L"7"}}));
    EXPECT_EQ(RowsFromMatrix(matrix(2, 1, VT_NULL)->get(), 2, 5), Rows({{FieldValue(), FieldValue()}}));
}

// Our recordset with GetRows and FieldDescriptions hidden: what any other recordset
// without them looks like to the receiver.
class WithoutMembers : public IDispatch {
public:
    // Keeps the inner pointer without adding a reference, so the wrapped object has to outlive
    // every call made through this one.
    WithoutMembers(IDispatch* inner, std::vector<std::wstring> hidden) : inner_(inner), hidden_(std::move(hidden)) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        // Refuses every other interface, _Recordset included. A receiver that asked for one and
        // got the inner object would see the hidden members after all. The answer is this wrapper
        // itself, and no AddRef is needed as the counts are fixed.
        if (iid != IID_IUnknown && iid != IID_IDispatch) return E_NOINTERFACE;
        *object = this;
        return S_OK;
    }
    // Fixed counts, because the tests keep this object on the stack: its lifetime is that of its
    // scope, and Release must never delete it.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetTypeInfoCount(UINT* count) override { return inner_->GetTypeInfoCount(count); }
    STDMETHODIMP GetTypeInfo(UINT i, LCID l, ITypeInfo** t) override { return inner_->GetTypeInfo(i, l, t); }
    STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override {
        // names[0] is the member and any further names are its arguments, so only the first is
        // compared. The comparison ignores case, as member names in automation do.
        for (const auto& name : hidden_)
            if (count > 0 && _wcsicmp(names[0], name.c_str()) == 0) return DISP_E_UNKNOWNNAME;
        ++lookups;
        return inner_->GetIDsOfNames(iid, names, count, lcid, ids);
    }
    STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* bad) override {
        // Counts the calls on the recordset object alone. Fields and field objects come straight
        // from the inner object, and calls on them pass by this counter.
        ++calls;
        return inner_->Invoke(id, iid, lcid, flags, params, result, exception, bad);
    }
    int lookups = 0;
    int calls = 0;

private:
    IDispatch* inner_;
    std::vector<std::wstring> hidden_;
};

TEST(RecordsetCopy, ReadsInOneGetRowsWhereThereIsOneAndRecordByRecordOtherwise) {
    ComApartment com;
    struct Case {
        const char* what;
        std::vector<std::wstring> hidden;
        // With GetRows the limit doesn't grow with the records. Without it the three records are
        // allowed two calls each on top of the fixed 2, which makes 8. The check adds 2 more as
        // slack, so the limits are 4 and 10.
        int maxCalls;  // on the recordset object itself
    };
    const Case kCases[] = {
        {"GetRows and FieldDescriptions", {}, 2},
        {"GetRows, fields one by one", {L"FieldDescriptions"}, 2},
        {"neither", {L"GetRows", L"FieldDescriptions"}, 2 + 3 * 2},
    };
    for (const Case& c : kCases) {
        auto records = ThreeRecords();
        // ThreeRecords leaves the last record current, so this move goes to the end. A copy that
        // read on from there would find no records.
        records->MoveNext();  // the copy starts at the first record wherever the position
        ComPtr<_Recordset> object = NewRecordsetObject(records);
        WithoutMembers source(object.Get(), c.hidden);
        const auto copy = CopyRecordset(&source, Deadline(5000));
        ASSERT_TRUE(copy) << c.what;
        ASSERT_EQ(copy->FieldCount(), 2) << c.what;
        EXPECT_EQ(copy->Field(0).name, L"a") << c.what;
        EXPECT_EQ(copy->Field(0).type, adVarWChar) << c.what;
        ASSERT_EQ(copy->RecordCount(), 3) << c.what;
        EXPECT_EQ(copy->ValueAt(0, 0), FieldValue(L"a1")) << c.what;
        EXPECT_EQ(copy->ValueAt(1, 1), FieldValue()) << c.what;
        EXPECT_EQ(copy->ValueAt(2, 1), FieldValue(L"b3")) << c.what;
        EXPECT_LE(source.calls, c.maxCalls + 2) << c.what;
        // Copying moves the source's own position: it is left at the end, whichever way the
        // records were read.
        EXPECT_TRUE(records->Eof()) << c.what;

        // With no time left, no copy.
        WithoutMembers late(object.Get(), c.hidden);
        // The deadline has already passed, so the result must be no copy at all, not one with some
        // of the records.
        EXPECT_FALSE(CopyRecordset(&late, Deadline(0))) << c.what;
    }

    // An empty recordset with GetRows (which refuses to start at no record) is an empty copy.
    auto empty = std::make_shared<Recordset>();
    // A field but no records. GetRows fails here as it does at any end, so the copy must tell an
    // empty recordset from a failed read.
    empty->AppendField({L"x", adVarChar, 10, adFldUnspecified});
    empty->Open();
    ComPtr<_Recordset> object = NewRecordsetObject(empty);
    const auto copy = CopyRecordset(object.Get(), Deadline(5000));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->FieldCount(), 1);
    EXPECT_EQ(copy->RecordCount(), 0);
}

// Handles this thread's messages until our objects are back to that many or the time is
// up: a holder in another apartment lets go by a call to this one.
bool LiveObjectsReturnTo(long count, DWORD timeout = 5000) {
    const ULONGLONG end = GetTickCount64() + timeout;
    while (liveDispatchObjects != count && GetTickCount64() < end) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        // Gives the other thread time to let go without keeping this one busy between looks at the
        // queue.
        Sleep(5);
    }
    // Compares once more instead of reporting how the loop ended, so a count that is reached just
    // as the time runs out still passes.
    return liveDispatchObjects == count;
}

// Every object handed out goes once its last holder lets go, and not before: fields
// and a field held longer than their recordset, a second holder, and the copies that
// read it, the receiver's on its worker in another apartment.
TEST(RecordsetObject, LivesAsLongAsItsHoldersAndNoLonger) {
    ComApartment com;
    // All counts below are relative to this one, so objects still alive from elsewhere don't
    // disturb the test.
    const long before = liveDispatchObjects;
    {
        ComPtr<_Recordset> object = NewRecordsetObject(ThreeRecords());
        ASSERT_TRUE(object);
        EXPECT_EQ(liveDispatchObjects, before + 1) << "the new recordset object";
        ComPtr<IDispatch> fields = GetDispatch(object.Get(), L"Fields");
        VARIANT first = LongArgument(0);
        ComPtr<IDispatch> field = GetDispatch(fields.Get(), L"Item", &first);
        ASSERT_TRUE(field);
        // Three objects of ours: the recordset, its field list and one field. The wrapper below is
        // the test's own class and isn't counted.
        EXPECT_EQ(liveDispatchObjects, before + 3) << "with its fields and one field";

        WithoutMembers recordByRecord(object.Get(), {L"GetRows", L"FieldDescriptions"});
        EXPECT_TRUE(CopyRecordset(&recordByRecord, Deadline(5000))) << "through Fields and each Field";
        EXPECT_EQ(liveDispatchObjects, before + 3) << "the copy let go of the fields it read through";

        ComPtr<IDispatch> held;
        // As gives a second reference through another interface. Resetting the first pointer then
        // leaves exactly one holder, which must still be served.
        ASSERT_EQ(object.As(&held), S_OK);
        object.Reset();
        EXPECT_EQ(GetLong(held.Get(), L"RecordCount"), 3) << "served to the holder that is left";
        held.Reset();
        // Fields and field remain, hence 2. The wrapper above still has its uncounted pointer to
        // the recordset object, so it must not be called from here on.
        EXPECT_EQ(liveDispatchObjects, before + 2) << "the recordset object went with its last holder";
        EXPECT_EQ(GetText(field.Get(), L"Name"), L"a") << "a field outlives its recordset object";
        EXPECT_EQ(GetLong(fields.Get(), L"Count"), 2) << "and so do its fields";
    }
    EXPECT_EQ(liveDispatchObjects, before) << "nothing is left once every holder let go";

    {
        ComPtr<_Recordset> object = NewRecordsetObject(ThreeRecords());
        // The copy is read on a worker in another apartment, whose last reference may go a little
        // after this returns. That is why the check after the block waits and handles messages
        // instead of comparing at once.
        const auto copy = CopyRecordsetWithin(object.Get(), 5000);
        ASSERT_TRUE(copy) << "on the worker";
        EXPECT_EQ(copy->RecordCount(), 3);
    }
    EXPECT_TRUE(LiveObjectsReturnTo(before)) << "the worker let go of the object it was passed";
}

// Only a partner that the system names but that no longer answers is told to the user;
// a partner that is not registered or cannot start ends the send silently.
TEST(UnreachablePartner, OnlyAnUnavailableServerIsWorthAWord) {
    struct Case {
        HRESULT failure;
        bool told;
    };
    // Only the first failure gives a message. The others, success included, must give none, so the
    // caller can pass on any result without sorting it first.
    const Case kCases[] = {
        {HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE), true},
        {REGDB_E_CLASSNOTREG, false},
        {CO_E_CLASSSTRING, false},
        {CO_E_SERVER_EXEC_FAILURE, false},
        {E_OUTOFMEMORY, false},
        {S_OK, false},
    };
    for (const Case& c : kCases) {
        const auto message = UnreachablePartnerMessage(c.failure, L"Korvel_54_B");
        EXPECT_EQ(message.has_value(), c.told) << std::hex << c.failure;
        if (!message) continue;
        EXPECT_NE(message->find(L"Korvel_54_B"), std::wstring::npos) << "names the partner";
        // RPC_S_SERVER_UNAVAILABLE is 1722, or 0x6BA; HRESULT_FROM_WIN32 puts it on top of
        // 0x80070000, which gives the number expected in the text.
        EXPECT_NE(message->find(L"0x800706BA"), std::wstring::npos) << "says why";
        EXPECT_NE(message->find(L"wineserver -k"), std::wstring::npos) << "says how to recover";
    }
}

}  // namespace
