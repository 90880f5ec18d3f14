#pragma once

#include <ThaiNationalID.h>

// A synthetic card holder with every field filled, a middle name and all address parts.
inline ThaiNationalID SampleRecord() {
    ThaiNationalID r;
    r.Version = 3;
    r.CID = "1101700203451";
    r.ThaiPrefix = "นาย";
    r.ThaiFirstName = "สมมติ";
    r.ThaiMiddleName = "กลาง";
    r.ThaiLastName = "ทดลอง";
    r.ThaiFullName = "นาย สมมติ กลาง ทดลอง";
    r.EngPrefix = "Mr.";
    r.EngFirstName = "Sommot";
    r.EngMiddleName = "Klang";
    r.EngLastName = "Thodlong";
    r.EngFullName = "Mr. Sommot Klang Thodlong";
    r.BirthDate = "25300520";
    r.Sex = 1;
    r.AgeAtIssue = "30.8";
    r.AgeNow = "31";
    r.CardNumber = "1234-56-78901234";
    r.HouseNo = "99/9";
    r.Moo = "หมู่ที่ 5";
    r.Trok = "ตรอกวัด";
    r.Soi = "ซอยสอง";
    r.Road = "ถนนสายหนึ่ง";
    r.Tambon = "ตำบลบางรัก";
    r.Amphoe = "อำเภอเมืองนนทบุรี";
    r.Province = "จังหวัดนนทบุรี";
    r.FullAddress = "99/9 หมู่ที่ 5 ตรอกวัด ถนนสายหนึ่ง ตำบลบางรัก อำเภอเมืองนนทบุรี จังหวัดนนทบุรี";
    r.RequestNumber = "1234-02-12345678";
    r.IssuePlace = "อำเภอเมืองนนทบุรี/นนทบุรี";
    r.IssueDate = "25610116";
    r.ExpiryDate = "25700519";
    r.ReligionCode = "01";
    r.ReadDate = "25670305";
    r.ReadTime = "09:05";
    r.Custom1 = "c1";
    r.Custom2 = "ค่า 2";
    r.Custom3 = "";
    r.Custom4 = "x;y";
    return r;
}
