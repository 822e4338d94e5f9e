/*
 * Supplies a fixed table of short texts in many languages and mixtures of scripts, each with a
 * group label and a name of its own. One function builds the whole table on each call and returns
 * it by value, so callers share nothing and may change their copy freely. The texts are ordinary
 * string literals, so they arrive as UTF-8 only while this source is stored as UTF-8 and compiled
 * with UTF-8 as the execution character set. Rows with the same group label stand next to each
 * other.
 */
#include "unicode_corpus.h"

namespace kestrin::bench {

// The vector copies its rows out of a braced list, so every call constructs each string twice.
// Code that times an encoder should fetch the corpus before starting its clock and keep the result
// for the whole loop. The names are unique, so a name is enough to find a text again; a new row
// needs one not yet used.
std::vector<UnicodeText> unicodeCorpus() {
    // Each row fills script, name and text in that order; all three are strings, so swapped
    // columns would still compile. Byte length is not character count: "Привет, мир!" has 12
    // characters but 21 bytes, two for each of its 9 letters and one for each of the other 3, and
    // the eight emoji of emoji-row take 32. Adjacent literals, as in ru-paragraph, join into one
    // text, so the space that ends a piece keeps the words apart.
    return {
        // Cyrillic.
        {"Russian", "ru-greeting", "Привет, мир!"},
        {"Russian", "ru-delivery", "Ваш заказ № 48213 доставлен в пункт выдачи. Код получения: 7734."},
        {"Russian", "ru-paragraph",
         "Москва — столица России, крупнейший по численности населения город страны и её политический, "
         "экономический и культурный центр. Город расположен на реке Москве в центре Восточно-Европейской "
         "равнины, в междуречье Оки и Волги."},
        {"Ukrainian", "uk-notice", "Увага! Зупинка громадського транспорту тимчасово перенесена на вулицю Шевченка."},
        {"Ukrainian", "uk-ticket", "Квиток: Київ — Львів, вагон 7, місце 23, відправлення о 06:45."},
        {"Bulgarian", "bg-label", "Съставки: вода, захар, лимонена киселина, естествен аромат. Да се съхранява на сухо място."},
        // Greek.
        {"Greek", "el-greeting", "Καλημέρα σας!"},
        {"Greek", "el-receipt", "ΑΠΟΔΕΙΞΗ ΛΙΑΝΙΚΗΣ ΠΩΛΗΣΗΣ Αρ. 0042 — Σύνολο: 18,40 €"},
        {"Greek", "el-sentence", "Η Αθήνα είναι η πρωτεύουσα και η μεγαλύτερη πόλη της Ελλάδας, με ιστορία που ξεπερνά τα 3.400 χρόνια."},
        // Hebrew, Arabic, Persian.
        {"Hebrew", "he-sentence", "ירושלים היא בירת ישראל והעיר הגדולה ביותר במדינה."},
        {"Hebrew", "he-ticket", "כרטיס כניסה: שורה 12, מושב 7. הכניסה בשעה 20:30."},
        {"Arabic", "ar-greeting", "مرحبا بالعالم"},
        {"Arabic", "ar-sentence", "القاهرة هي عاصمة جمهورية مصر العربية وأكبر مدنها، وتقع على ضفاف نهر النيل."},
        {"Arabic", "ar-invoice", "فاتورة رقم 1024 - المبلغ الإجمالي: 350 ريال"},
        {"Persian", "fa-sentence", "تهران پایتخت ایران و بزرگ‌ترین شهر این کشور است."},
        // Thai, Devanagari.
        {"Thai", "th-sentence", "กรุงเทพมหานครเป็นเมืองหลวงและนครที่มีประชากรมากที่สุดของประเทศไทย"},
        {"Thai", "th-label", "ผลิตภัณฑ์นี้ผลิตในประเทศไทย วันหมดอายุ 12/2027"},
        {"Hindi", "hi-sentence", "नई दिल्ली भारत की राजधानी है।"},
        // Latin scripts beyond ISO-8859-1.
        {"Polish", "pl-sentence", "Zażółć gęślą jaźń — to zdanie zawiera wszystkie polskie litery."},
        {"Polish", "pl-address", "ul. Świętokrzyska 31/33, 00-049 Warszawa, Polska"},
        {"Czech", "cs-sentence", "Příliš žluťoučký kůň úpěl ďábelské ódy."},
        {"Czech", "cs-label", "Spotřebujte do: 14. 3. 2027. Skladujte v suchu při teplotě do 25 °C."},
        {"Turkish", "tr-sentence", "İstanbul, Türkiye'nin en kalabalık şehri ve ekonomik başkentidir."},
        {"Turkish", "tr-ticket", "Uçuş TK1987: İzmir → Ankara, kapı 14, kalkış 09:15, koltuk 22Ğ"},
        {"Hungarian", "hu-sentence", "Árvíztűrő tükörfúrógép — őszi szélben fűzfa hajlik."},
        {"Romanian", "ro-sentence", "Bucureștiul este capitala și cel mai mare oraș al României."},
        {"Lithuanian", "lt-sentence", "Vilnius yra Lietuvos sostinė ir didžiausias šalies miestas."},
        {"Vietnamese", "vi-sentence", "Hà Nội là thủ đô của nước Cộng hòa Xã hội chủ nghĩa Việt Nam."},
        {"Vietnamese", "vi-label", "Sản phẩm được sản xuất tại Việt Nam. Hạn sử dụng: 12 tháng."},
        // East Asian.
        {"Japanese", "ja-greeting", "こんにちは世界"},
        {"Japanese", "ja-sentence", "東京は日本の首都であり、世界最大級の都市圏を形成している。"},
        {"Japanese", "ja-label", "原材料名：小麦粉、砂糖、植物油脂、鶏卵、食塩／賞味期限：2027年3月14日"},
        {"Chinese", "zh-greeting", "你好，世界！"},
        {"Chinese", "zh-sentence", "北京是中华人民共和国的首都，也是全国的政治、文化和国际交往中心。"},
        {"Chinese (traditional)", "zh-tw-sentence", "臺北市是中華民國的首都，位於臺灣北部的臺北盆地。"},
        {"Chinese (traditional)", "zh-hk-notice", "請於上車時拍卡，多謝合作。"},
        {"Korean", "ko-greeting", "안녕하세요, 세계!"},
        {"Korean", "ko-sentence", "서울특별시는 대한민국의 수도이자 최대 도시이다."},
        // Emoji.
        {"emoji", "emoji-row", "😀😃😄😁😆😅😂🤣"},
        {"emoji", "emoji-message", "Happy birthday! 🎂🎉 See you at 7 🙂"},
        // Mixtures.
        {"mixed", "mix-greek-russian", "Билет / Εισιτήριο: Афины — Москва / Αθήνα — Μόσχα, 12.05."},
        {"mixed", "mix-japanese-english", "Order #2931: 抹茶ラテ ×2, total ¥1,280 — thank you!"},
        {"mixed", "mix-russian-url", "Подробнее: https://example.org/ru/news?id=2931"},
        {"mixed", "mix-hebrew-english", "Gate B12 שער — Boarding 14:20 עלייה למטוס"},
        {"mixed", "mix-chinese-address", "上海市浦东新区世纪大道100号 Shanghai 200120 China"},
        {"mixed", "mix-arabic-french", "Bienvenue — أهلا وسهلا — Rabat, Maroc"},
        {"mixed", "mix-emoji-russian", "С днём рождения! 🎂🎈"},
        {"mixed", "mix-greek-czech", "Ελλάδα a Česko: přátelé — φίλοι"},
        {"mixed", "mix-korean-japanese", "서울 → 東京 2시간 / ソウル → 東京 2時間"},
    };
}

}  // namespace kestrin::bench
