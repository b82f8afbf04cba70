// Every user-facing text of the page, by section. Entries with arguments are functions;
// "{1}", "{2}" in a text stand for the arguments in order, numbers in the page's locale.

type Arg = string | number;

const numbers = new Intl.NumberFormat('tr-TR');

function put(template: string, args: readonly Arg[]): string {
  return template.replace(/\{(\d)\}/g, (whole, n: string) => {
    const value = args[Number(n) - 1];
    if (value === undefined) return whole;
    return typeof value === 'number' ? numbers.format(value) : value;
  });
}

const fill1 = (t: string) => (a: Arg) => put(t, [a]);
const fill2 = (t: string) => (a: Arg, b: Arg) => put(t, [a, b]);
const fill3 = (t: string) => (a: Arg, b: Arg, c: Arg) => put(t, [a, b, c]);
const fill4 = (t: string) => (a: Arg, b: Arg, c: Arg, d: Arg) => put(t, [a, b, c, d]);
const fill5 = (t: string) => (a: Arg, b: Arg, c: Arg, d: Arg, e: Arg) => put(t, [a, b, c, d, e]);
const fill6 = (t: string) => (a: Arg, b: Arg, c: Arg, d: Arg, e: Arg, f: Arg) => put(t, [a, b, c, d, e, f]);

export const texts = {
  app: {
    restoring: "Oturum açılıyor…",
    loading: "Yükleniyor…",
    name: "Zun",
    close: "Kapat",
    cancel: "Vazgeç",
    copied: "Kopyalandı",
  },
  auth: {
    mockNote: "Demo modu: herhangi bir kullanıcı adı ve en az 8 karakterlik şifre ile girebilirsin.",
    available: "Kullanılabilir",
    loginTitle: "Tekrar hoş geldin",
    loginSubtitle: "Zun hesabınla giriş yap",
    registerTitle: "Hesap oluştur",
    registerSubtitle: "Hesabını oluştur, sonra bir sunucu kur ya da davetle katıl",
    loginHandle: "Kullanıcı adı veya e-posta",
    username: "Kullanıcı adı",
    usernameHint: "2–32 karakter: harf, rakam, _ . -",
    email: "E-posta",
    emailHint: "Yalnızca hesabını kurtarmak için; kimse göremez",
    password: "Şifre",
    passwordHint: "En az 8 karakter",
    password2: "Şifre (tekrar)",
    login: "Giriş yap",
    register: "Kayıt ol",
    working: "Bağlanılıyor…",
    toRegister: "Hesabın yok mu? Kayıt ol",
    toLogin: "Zaten hesabın var mı? Giriş yap",
  },
  connection: {
    offline: "Çevrimdışısın. Mesajların bağlantı gelince gönderilecek.",
    connecting: "Bağlanılıyor…",
    reconnecting: "Bağlantı koptu, yeniden bağlanılıyor…",
  },
  rail: {
    servers: "Sunucular",
    addServer: "Sunucu oluştur ya da katıl",
  },
  plan: {
    free: "Ücretsiz",
    standard: "Standart",
    pro: "Pro",
    community: "Topluluk",
    internal: "Efsane",
  },
  channels: {
    mentions: fill1("{1} bahsetme"),
    unread: fill1("{1} okunmamış mesaj"),
    serverMenu: "Sunucu menüsü",
    invite: "Davet oluştur",
    createChannel: "Kanal oluştur",
    createIn: fill1("{1} içinde kanal oluştur"),
    noCategory: "Kanallar",
    clickToJoin: "katılmak için tıkla",
    copyId: "Kanal kimliğini kopyala",
    editChannel: "Kanalı düzenle",
    deleteChannel: "Kanalı sil",
    deleteConfirm: fill1("#{1} kanalı ve içindeki tüm mesajlar silinecek. Emin misin?"),
  },
  voice: {
    connected: "Ses bağlı",
    join: "Katıl",
    pttHint: fill1("Konuşmak için {1} tuşuna basılı tut"),
    leave: "Bağlantıyı kes",
    state: {
      connecting: "Bağlanıyor…",
      connected: "Ses bağlı",
      reconnecting: "Yeniden bağlanıyor…",
    },
  },
  voiceMod: {
    dropTo: fill1("{1} kanalına taşı"),
  },
  stats: {
    lossShort: "Kayıp",
    lossIn: "gelen",
    lossOut: "giden",
  },
  share: {
    statsOut: fill3("{1} fps · {2}/{3} Mbit"),
    statsIn: fill6("{1} fps · {2}×{3} · {4} Mbit · kayıp %{5} · donma {6}"),
    screenName: fill1("Ekran {1}"),
    screenPermission: "Ekran paylaşmak için macOS'in Zun'ya ekran kaydı izni vermesi gerekiyor. Sistem Ayarları → Gizlilik ve Güvenlik → Ekran ve Sistem Sesi Kaydı'nda Zun'yı aç, sonra Zun'yı kapatıp yeniden başlat.",
  },
  voiceView: {
    streamOf: fill1("{1} yayını"),
  },
  dms: {
    members: fill1("{1} kişi"),
  },
  home: {
  },
  friends: {
    emptyAll: "Henüz arkadaşın yok. \"Arkadaş ekle\" ile başla.",
  },
  inbox: {
  },
  profile: {
  },
  crop: {
    title: {
      avatar: "Profil fotoğrafını ayarla",
      banner: "Kapak görselini ayarla",
      icon: "Sunucu ikonunu ayarla",
      "guild-banner": "Sunucu kapağını ayarla",
    },
    hint: "Sürükleyerek yerleştir, tekerlek ya da kaydırıcıyla yakınlaştır. Çerçevenin içi yüklenir.",
    stage: "Görsel: sürükle ya da ok tuşlarıyla kaydır, + ve − ile yakınlaştır, Enter ile uygula",
    zoom: "Yakınlaştır",
    apply: "Uygula",
    cancel: "İptal",
    loadFailed: "Bu görsel açılamadı",
    failed: "Görsel kırpılamadı",
    gifAsIs: "GIF kırpılmadan yüklendi",
    gifAsIsDetail: "Hareketli kalsın diye GIF’ler olduğu gibi yüklenir.",
  },
  serverSettings: {
    open: "Sunucu ayarları",
  },
  files: {
    open: fill1("{1} resmini aç"),
    downloadedState: "İndirildi",
    openFile: "Aç",
    executableWarning: "Bu bir program dosyası; güvenliğin için Zun açmaz. Klasörde gösterip kendin karar ver.",
    remove: "Kaldır",
  },
  chat: {
    toggleMembers: "Üye listesini göster/gizle",
    logLabel: fill1("#{1} mesajları"),
    jumpToPresent: "En yeniye git",
    welcomeTitle: fill1("#{1} kanalına hoş geldin!"),
    tooLong: fill1("Mesaj çok uzun ({1}/4000)"),
    unknownUser: "bilinmeyen kullanıcı",
  },
  members: {
    onMobile: "Telefondan çevrimiçi",
  },
  statusSetting: {
  },
  userMenu: {
  },
  nudge: {
  },
  quickSwitcher: {
    title: "Hızlı geçiş",
    placeholder: "Kanal veya sunucu ara…",
    empty: "Sonuç yok",
  },
  invite: {
    noneTitle: "Henüz bir sunucuda değilsin",
    noneBody: "Kendi sunucunu kur ya da arkadaşından aldığın davet koduyla katıl.",
    orCreate: "Kendi sunucunu oluştur",
    orJoin: "Davet koduyla katıl",
    newBody: "İçinde \"genel\" yazı kanalı ve \"Lobi\" ses kanalı hazır gelir.",
  },
  createChannel: {
  },
  admin: {
  },
  settings: {
  },
  updates: {
    countdown: fill2("Zun {1} sürümüne güncelleniyor, {2} saniye sonra yeniden başlayacak."),
    later: "Sonra",
    restartNow: "Şimdi yeniden başlat",
    hint: "Zun güncellemeleri kendisi indirir ve sen sesteyken asla kurmaz: açılışta, Zun'dan çıkarken ya da sen \"Yeniden başlat\" deyince kurar.",
    laterHint: "\"Sonra\" dersen Zun'yı kapattığında kurulur.",
  },
  general: {
    closeToTrayHint: "Pencereyi kapatınca Zun kapanmaz, sağ alttaki simgeden açılır; seste kalırsın ve çevrimiçi görünürsün. Tamamen kapatmak için simgeye sağ tıklayıp \"Zun'dan çık\"ı seç.",
  },
  audio: {
    threshold: "Eşik",
    pttPermission: "Bas-konuş tuşunun Zun arka plandayken de çalışması için macOS'in giriş izlemesi iznini vermesi gerekiyor: Sistem Ayarları → Gizlilik ve Güvenlik → Giriş İzleme'de Zun'yı aç. Çalışmazsa Zun'yı yeniden başlat.",
  },
  appearance: {
    defaultTag: "varsayılan",
    themes: {
      gece: "Gece",
      lacivert: "Lacivert",
      grafit: "Grafit",
      oled: "OLED siyah",
      gunduz: "Gündüz",
    },
    accents: {
      mavi: "Mavi",
      turkuaz: "Turkuaz",
      mor: "Mor",
      yesil: "Yeşil",
      turuncu: "Turuncu",
    },
  },
  titleBar: {
    minimize: "Küçült",
    maximize: "Büyüt",
    restore: "Önceki boyut",
    close: "Kapat",
  },
  account: {
  },
  errors: {
    forbidden: "Bunun için iznin yok",
    validation: "Girilen bilgiler geçersiz",
    generic: "Bir şeyler ters gitti",
    unauthorized: "Oturumun geçersiz, tekrar giriş yap",
    planLimit: "Sunucunun planı buna izin vermiyor",
    notFound: "Bulunamadı",
    rateLimited: "Çok hızlısın, biraz bekle",
    internal: "Sunucuda bir hata oluştu",
    notImplemented: "Bu özellik henüz bağlanmadı",
    network: "Sunucuya ulaşılamıyor",
    timeout: "Sunucu zamanında yanıt vermedi",
    signedOut: "Oturum kapalı, tekrar giriş yap",
    invalidServerUrl: "Sunucu adresi kullanılamıyor",
    protocol: "Sunucunun yanıtı anlaşılamadı; uygulamayı güncellemen gerekebilir",
    storage: "Kayıtlı bilgilere erişilemedi",
    voiceFailed: "Ses kanalına bağlanılamadı",
    audio: "Ses cihazında bir sorun var",
    notInVoice: "Önce bir ses kanalına katıl",
    viewer: "Yayın penceresi açılamadı",
    sessionExpired: "Oturumunun süresi doldu, tekrar giriş yap",
  },
} as const;

export type Texts = typeof texts;
