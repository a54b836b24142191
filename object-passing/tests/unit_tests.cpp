// The rules without windows: the picture bag's bytes, the box's image, the recordset,
// the sample values, the registration, and a recordset copied through its members.
#include <gtest/gtest.h>

#include <cmath>

#include "bitmap.h"
#include "com_util.h"
#include "controls.h"
#include "property_bag.h"
#include "recordset.h"
#include "recordset_object.h"
#include "registration.h"
#include "sample.h"

namespace {

using namespace object_passing;

std::vector<std::uint8_t> Uint32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

std::vector<std::uint8_t> Join(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// What Value gives for a current record holding the value.
std::optional<FieldValue> Current(FieldValue value) { return std::optional<FieldValue>(std::move(value)); }

const std::vector<std::uint8_t> kSignature = {'K', 'P', 'B', '1'};
const std::vector<std::uint8_t> kImageName = {'I', 0, 'm', 0, 'a', 0, 'g', 0, 'e', 0};

// A bag of one entry "Image" holding a 2 x 1 picture, byte by byte as documented.
std::vector<std::uint8_t> TwoPixelBag() {
    return Join({kSignature, Uint32(1), Uint32(5), kImageName, Uint32(kPictureKind), Uint32(16), Uint32(2),
                 Uint32(1), {0x33, 0x22, 0x11, 0}, {0x66, 0x55, 0x44, 0}});
}

TEST(PictureBag, WritesTheDocumentedLayout) {
    Bitmap picture(2, 1, 0);
    picture.Set(0, 0, Rgb(0x11, 0x22, 0x33));
    picture.Set(1, 0, Rgb(0x44, 0x55, 0x66));
    PropertyBag bag;
    bag.WritePicture(L"Image", picture);
    EXPECT_EQ(bag.Contents(), TwoPixelBag());
}

TEST(PictureBag, ReadsBackItsPictureByNameWhateverTheCase) {
    PropertyBag bag;
    ASSERT_TRUE(bag.SetContents(TwoPixelBag()));
    for (const wchar_t* name : {L"Image", L"IMAGE", L"image"}) {
        const auto picture = bag.ReadPicture(name);
        ASSERT_TRUE(picture) << name;
        EXPECT_EQ(picture->width, 2);
        EXPECT_EQ(picture->At(1, 0), Rgb(0x44, 0x55, 0x66));
    }
    EXPECT_FALSE(bag.ReadPicture(L"Picture"));

    // Writing a name again replaces its value.
    bag.WritePicture(L"image", Bitmap(3, 3, Rgb(1, 2, 3)));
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
    const Case kCases[] = {
        {"another kind", 2, Join({Uint32(1), Uint32(1), Uint32(0)})},
        {"no width", kPictureKind, {}},
        {"width 0", kPictureKind, Join({Uint32(0), Uint32(1)})},
        {"too wide", kPictureKind, Join({Uint32(kMaxPictureSide + 1), Uint32(1)})},
        {"fewer pixels than its size", kPictureKind, Join({Uint32(2), Uint32(2), Uint32(0)})},
    };
    for (const Case& c : kCases) {
        PropertyBag bag;
        const auto bytes = Join({kSignature, Uint32(1), Uint32(5), kImageName, Uint32(c.kind),
                                 Uint32(static_cast<std::uint32_t>(c.value.size())), c.value});
        ASSERT_TRUE(bag.SetContents(bytes)) << c.what;
        EXPECT_FALSE(bag.ReadPicture(L"Image")) << c.what;
    }
}

TEST(PictureBox, ImageShowsThePictureAtTheTopLeftCutOffOrSurrounded) {
    Bitmap picture(4, 3, 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) picture.Set(x, y, Rgb(x, y, 9));
    constexpr std::uint32_t back = Rgb(200, 200, 200);
    struct Case {
        int width, height;
    };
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

TEST(Recordset, FieldsAreAppendedOnceByNameAndOnlyBeforeOpen) {
    Recordset rs;
    EXPECT_FALSE(rs.Open()) << "no fields";
    EXPECT_TRUE(rs.AppendField({L"f1", adVarChar, 10, adFldUnspecified}));
    EXPECT_FALSE(rs.AppendField({L"F1", adVarChar, 10, adFldUnspecified})) << "same name";
    EXPECT_FALSE(rs.AppendField({L"", adVarChar, 10, adFldUnspecified})) << "no name";
    EXPECT_TRUE(rs.Open());
    EXPECT_FALSE(rs.Open()) << "opened twice";
    EXPECT_FALSE(rs.AppendField({L"f2", adVarChar, 10, adFldUnspecified})) << "after open";
    EXPECT_EQ(rs.FieldIndex(L"F1"), 0);
    EXPECT_FALSE(rs.FieldIndex(L"f2"));
}

TEST(Recordset, NewRecordsTakeValuesAndAreWalkedFromTheFirst) {
    Recordset rs = NewSampleRecordset();
    EXPECT_TRUE(rs.Eof());
    EXPECT_TRUE(rs.Bof());
    EXPECT_FALSE(rs.SetValue(0, L"1")) << "no current record";
    for (const wchar_t* first : {L"0", L"89999"}) {
        ASSERT_TRUE(rs.AddNew());
        EXPECT_EQ(rs.Value(1), Current(std::nullopt)) << "a new record holds Nulls";
        EXPECT_TRUE(rs.SetValue(0, first));
        EXPECT_TRUE(rs.Update());
    }
    EXPECT_FALSE(rs.SetValue(0, L"12345678901")) << "longer than the defined size";
    EXPECT_TRUE(rs.SetValue(0, L"1234567890"));
    EXPECT_FALSE(rs.SetValue(3, L"1")) << "no such field";

    ASSERT_TRUE(rs.MoveFirst());
    EXPECT_EQ(rs.Value(0), Current(L"0"));
    ASSERT_TRUE(rs.MoveNext());
    EXPECT_EQ(rs.Value(0), Current(L"1234567890"));
    ASSERT_TRUE(rs.MoveNext());
    EXPECT_TRUE(rs.Eof());
    EXPECT_FALSE(rs.MoveNext());
    EXPECT_FALSE(rs.Value(0));
}

TEST(Sample, ValuesAreIntegersFrom0To89999AsDecimalText) {
    struct Case {
        double r;
        const wchar_t* text;
    };
    const Case kCases[] = {{0.0, L"0"}, {0.5, L"45000"}, {1.0 / 90000, L"1"}, {0.99999, L"89999"},
                           {std::nextafter(1.0, 0.0), L"89999"}, {1.0, L"89999"}};
    for (const Case& c : kCases) EXPECT_EQ(SampleValue(c.r), c.text) << c.r;

    const Recordset rs = NewSampleRecordset();
    ASSERT_EQ(rs.FieldCount(), kSampleFields);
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
    EXPECT_EQ(DialogFilter(L"图像文件(*.bmp;*.jpg;*.gif)|*.bmp;*.jpg;*.gif"),
              std::wstring(L"图像文件(*.bmp;*.jpg;*.gif)\0*.bmp;*.jpg;*.gif\0\0", 43));
}

TEST(Registration, NamesTheRunningExecutableAsTheLocalServer) {
    ServerIdentity server{L"Korvel_54_A", L"Korvel_54_A.cPassing", {0x1, 0, 0, {0}}, {0x2, 0, 0, {0}},
                          {0x3, 0, 0, {0}}, L"C:\\Program Files\\Korvel\\Korvel_54_A.exe"};
    const auto values = ClassRegistration(server);
    auto find = [&](const std::wstring& key, const std::wstring& name = L"") {
        for (const auto& v : values)
            if (v.key == key && v.name == name) return v.data;
        return std::wstring(L"(missing)");
    };
    const std::wstring clsid = GuidText(server.clsid);
    EXPECT_EQ(find(L"Korvel_54_A.cPassing\\CLSID"), clsid);
    EXPECT_EQ(find(L"CLSID\\" + clsid + L"\\LocalServer32"), L"\"C:\\Program Files\\Korvel\\Korvel_54_A.exe\"");
    EXPECT_EQ(find(L"CLSID\\" + clsid + L"\\ProgID"), L"Korvel_54_A.cPassing");
    EXPECT_EQ(find(L"TypeLib\\" + GuidText(server.libid) + L"\\1.0\\0\\win32"), server.exePath);
    EXPECT_EQ(find(L"Interface\\" + GuidText(server.iid) + L"\\TypeLib"), GuidText(server.libid));
}

TEST(Registration, TheIdentityComesFromTheOwnTypeLibrary) {
    ComApartment com;
    const auto server = OwnIdentity(L"cPassing");
    ASSERT_TRUE(server);
    EXPECT_EQ(server->libraryName, L"Korvel_54_A");
    EXPECT_EQ(server->progId, L"Korvel_54_A.cPassing");
    EXPECT_TRUE(IsEqualIID(server->iid, __uuidof(_cPassing)));
}

// Through the automation members by name, as a partner in another process uses them.
TEST(RecordsetObject, IsBuiltAndCopiedThroughItsMembersByName) {
    ComApartment com;
    auto records = std::make_shared<Recordset>();
    ComPtr<_Recordset> object = NewRecordsetObject(records);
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

    ComPtr<IDispatch> f1 = GetDispatch(fields.Get(), L"Item", name.ptr());
    ASSERT_TRUE(f1);
    struct Put {
        VARTYPE vt;
        double number;
        HRESULT result;
        FieldValue stored;
    };
    // A number assigned to a text field is stored as its decimal text.
    const Put kPuts[] = {{VT_I4, 12345, S_OK, L"12345"}, {VT_R8, 2.5, S_OK, L"2.5"},
                         {VT_I4, 123456, E_FAIL, L"2.5"}, {VT_NULL, 0, S_OK, std::nullopt}};
    ASSERT_EQ(CallByName(rs, L"AddNew", {}), S_OK);
    for (const Put& p : kPuts) {
        Variant value;
        value.ptr()->vt = p.vt;
        if (p.vt == VT_I4) value.ptr()->lVal = static_cast<LONG>(p.number);
        if (p.vt == VT_R8) value.ptr()->dblVal = p.number;
        EXPECT_EQ(SUCCEEDED(PutByName(f1.Get(), L"Value", value.ptr())), SUCCEEDED(p.result)) << p.number;
        EXPECT_EQ(records->Value(0), Current(p.stored)) << p.number;
    }
    ASSERT_EQ(CallByName(rs, L"AddNew", {}), S_OK);
    records->SetValue(0, L"last");
    ASSERT_EQ(CallByName(rs, L"Update", {}), S_OK);

    const auto copy = CopyRecordset(rs);
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->FieldCount(), 1);
    EXPECT_EQ(copy->Field(0).name, L"f1");
    EXPECT_EQ(copy->Field(0).definedSize, 5);
    EXPECT_EQ(copy->Field(0).attributes, adFldUnspecified);
    ASSERT_EQ(copy->RecordCount(), 2);
    EXPECT_EQ(copy->ValueAt(0, 0), FieldValue());
    EXPECT_EQ(copy->ValueAt(1, 0), FieldValue(L"last"));

    // An object without those members gives no copy.
    EXPECT_FALSE(CopyRecordset(fields.Get()));
}

}  // namespace
