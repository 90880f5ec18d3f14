// Writes the card fuzzers' seed corpora: whole images of synthetic cards, built the same way as the virtual
// card's, plus the control bytes of FuzzInput.h; and, in a second folder, the answers such cards give to a
// whole read (AnswerScript.h).
// Usage: card_fuzz_seeds <folder> <answers folder>
#include "AnswerScript.h"
#include "CardImage.h"
#include "FuzzInput.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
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

using Bytes = std::vector<std::uint8_t>;

// A read's answers from a card whose image is `image`: identification as a Thai ID card, the seven data
// reads and the 21 chunks of the photograph. T=0 style (`direct` false) answers each read with 61xx and the
// data to the GET RESPONSE that follows; `direct` answers with the data at once. `last` replaces the answer
// to the command of that number (0-based), and the script ends there: a card that goes on answering so.
struct AnswerSeed {
    std::string name;
    std::uint8_t flags = 0;
    bool direct = false;
    std::size_t lastAt = SIZE_MAX;
    Bytes last;
};

Bytes ReadAnswers(const Bytes& image, const AnswerSeed& seed) {
    // Offsets and lengths as the read asks for them (CardCommands.h, PhotoReader.h).
    std::vector<std::pair<std::size_t, std::size_t>> reads = {{0x0000, 4},   {0x0004, 13},  {0x0011, 209}, {0x1619, 14},
                                                              {0x1579, 160}, {0x00E2, 133}, {0x0167, 18}};
    for (std::size_t offset = 0x017B, left = 5118; left > 0;) {
        const std::size_t length = left < 250 ? left : 250;
        reads.emplace_back(offset, length);
        offset += length;
        left -= length;
    }
    std::vector<Bytes> answers = {{0x61, 0x0A}}; // the first select: a Thai ID card
    for (const auto& [offset, length] : reads) {
        Bytes data(image.begin() + static_cast<std::ptrdiff_t>(offset),
                   image.begin() + static_cast<std::ptrdiff_t>(offset + length));
        data.push_back(0x90);
        data.push_back(0x00);
        if (!seed.direct)
            answers.push_back({0x61, static_cast<std::uint8_t>(length)});
        answers.push_back(std::move(data));
    }
    Bytes script = {seed.flags};
    for (std::size_t i = 0; i < answers.size(); ++i) {
        if (i == seed.lastAt) {
            AnswerScript::AppendAnswer(script, seed.last);
            break;
        }
        AnswerScript::AppendAnswer(script, answers[i]);
    }
    return script;
}

bool WriteAnswers(const std::filesystem::path& folder, const Bytes& image, const AnswerSeed& seed) {
    const Bytes bytes = ReadAnswers(image, seed);
    std::ofstream out(folder / (seed.name + ".answers"), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <folder> <answers folder>\n", argv[0]);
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

    const std::filesystem::path answersFolder = argv[2];
    std::filesystem::create_directories(answersFolder);
    const Bytes image = BuildCardImage(DemoPerson());
    // Command numbers in a T=0 read: 0 the select, then a read and its GET RESPONSE for each field and chunk.
    const std::vector<AnswerSeed> answerSeeds = {
        {"demo-t0", 0, false, SIZE_MAX, {}},
        {"demo-direct", 0, true, SIZE_MAX, {}},
        {"demo-older-card-t0", AnswerScript::OlderCardFlag, false, SIZE_MAX, {}},
        // The card says "more data" to every command from the first photograph read on.
        {"endless-more-data", 0, false, 15, {0x61, 0xFA}},
        // The wrong length: the card asks for 0x10 bytes again.
        {"wrong-length-6c", 0, false, 16, {0x6C, 0x10}},
        // The photograph's eleventh chunk ends in an error; the card answers nothing more.
        {"error-mid-photograph", 0, false, 35, {0x6A, 0x82}},
        // The card is pulled out during the address read.
        {"removed-mid-data", 0, false, 9, {}},
    };
    for (const AnswerSeed& seed : answerSeeds) {
        if (!WriteAnswers(answersFolder, image, seed))
            return 1;
    }
    std::printf("%zu seeds in %s\n", answerSeeds.size(), answersFolder.c_str());
    return 0;
}
