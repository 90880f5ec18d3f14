#pragma once

#include <ThaiNationalID.h>

// What the program must make of the virtual card's DemoPerson(), by the card's rules: the decoded
// values, before anything the display adds.
inline ThaiNationalID ExpectedDemoRecord() {
    ThaiNationalID r;
    r.Version = 3;
    r.CID = "1103700123458"; // DemoPerson's number
    r.ThaiPrefix = "นางสาว";
    r.ThaiFirstName = "ทดสอบ";
    r.ThaiLastName = "ตัวอย่าง";
    r.ThaiFullName = "นางสาว ทดสอบ ตัวอย่าง";
    r.EngPrefix = "Miss";
    r.EngFirstName = "Thotsop";
    r.EngLastName = "Tuayang";
    r.EngFullName = "Miss Thotsop Tuayang";
    r.BirthDate = "25320815";
    r.Sex = 2;
    r.CardNumber = "1037-03-12345678";
    r.HouseNo = "123/45";
    r.Soi = "ซอยสุขุมวิท 21";
    r.Road = "ถนนสุขุมวิท";
    r.Tambon = "แขวงคลองเตยเหนือ";
    r.Amphoe = "เขตวัฒนา";
    r.Province = "กรุงเทพมหานคร";
    r.FullAddress = "123/45 ถนนสุขุมวิท แขวงคลองเตยเหนือ เขตวัฒนา กรุงเทพมหานคร";
    r.RequestNumber = "1037-0-020123456789012";
    r.IssuePlace = "เขตวัฒนา กรุงเทพมหานคร";
    r.IssueDate = "25660310";
    r.ExpiryDate = "25750814";
    r.ReligionCode = "01";
    return r;
}
