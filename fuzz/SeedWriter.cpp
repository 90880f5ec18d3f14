// Writes the fuzzer's seed corpus: whole images of synthetic cards, built the same way
// as the virtual card's, plus the control bytes of FuzzInput.h.
// Usage: card_fuzz_seeds <folder>
#include "CardImage.h"
#include "FuzzInput.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Seed {
    std::string name;
    CardPerson person;
    std::uint8_t mode = 0;
    std::uint8_t shortRead = 0;
};

CardPerson MaleWithEveryPart() {
    CardPerson p = DemoPerson();
    p.cid = std::string("390010012345") + CidCheckDigit("390010012345");
    p.thaiName = {"นาย", "สมมุติ", "กลาง", "ทดลอง"};
    p.engName = {"Mr.", "Sommut", "Klang", "Thotlong"};
    p.birthDate = "25150229"; // 29 February 1972
    p.sex = "1";
    p.requestNumber = "39010020123456789013";
    p.issuePlace = {"อำเภอเมือง", "จังหวัดนนทบุรี", "สำนักทะเบียน"};
    p.issueDate = "25600101";
    p.expiryDate = "99999999"; // valid for life
    p.religionCode = "02";
    p.address = {"99/1",           "หมู่ที่ 5", "ตรอกวัด", "ซอย 3", "ถนนสุขุมวิท", "ตำบลบางเมือง", "อำเภอเมืองสมุทรปราการ",
                 "จังหวัดสมุทรปราการ"};
    p.cardNumber = "39010312345679";
    p.photo.clear();
    return p;
}

CardPerson UnknownBirthDay() {
    CardPerson p = DemoPerson();
    p.version = "0001";
    p.cid = std::string("510020054321") + CidCheckDigit("510020054321");
    p.thaiName = {"นาง", "ตัวอย่าง", "", "สมมุติ"};
    p.engName = {"Mrs.", "Tuayang", "", "Sommut"};
    p.birthDate = "24900000"; // only the year is known
    p.religionCode = "10";
    p.issueDate = "25550520";
    p.expiryDate = "25640519"; // expired
    p.address = {"7", "หมู่ที่ 12", "", "", "", "ตำบลป่าแดด", "อำเภอเมืองเชียงใหม่", "จังหวัดเชียงใหม่"};
    p.photo.clear();
    return p;
}

bool Write(const std::filesystem::path& folder, const Seed& seed) {
    std::vector<std::uint8_t> bytes = BuildCardImage(seed.person);
    if (bytes.size() != FuzzInput::ImageSize) {
        std::fprintf(stderr, "%s: image is %zu bytes, expected %zu\n", seed.name.c_str(), bytes.size(),
                     FuzzInput::ImageSize);
        return false;
    }
    bytes.push_back(seed.mode);
    bytes.push_back(seed.shortRead);
    std::ofstream out(folder / (seed.name + ".card"), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    const std::uint8_t direct = FuzzInput::DirectAnswerBit;
    const std::vector<Seed> seeds = {
        {"demo-t0", DemoPerson(), 0, 0},
        {"demo-direct", DemoPerson(), direct, 0},
        {"every-part-t0", MaleWithEveryPart(), 0, 0},
        {"every-part-direct", MaleWithEveryPart(), direct, 0},
        {"unknown-birthday-t0", UnknownBirthDay(), 0, 0},
        // A card whose address read comes back with five bytes only.
        {"short-address-t0", DemoPerson(), 0, FuzzInput::ShortReadByte(4, 5)},
        // One data byte looks like a 61xx answer to the reader layer.
        {"one-byte-version-direct", DemoPerson(), direct, FuzzInput::ShortReadByte(0, 1)},
    };
    for (const Seed& seed : seeds) {
        if (!Write(folder, seed))
            return 1;
    }
    std::printf("%zu seeds in %s\n", seeds.size(), folder.c_str());
    return 0;
}
