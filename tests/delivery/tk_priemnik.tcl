# Настоящее приложение на Tk для проверок доставки.
#   wish tk_priemnik.tcl okno ЗАГОЛОВОК — текстовое поле с фокусом; каждое
#       изменение текста печатается строкой «TEXT <hex UTF-8>».
#   wish tk_priemnik.tcl vladet ФАЙЛ — кладёт текст файла в буфер обмена
#       (его отдаёт сам Tk) и печатает «OWNED»; выход — по закрытию stdin.
set rezhim [lindex $argv 0]
fconfigure stdout -buffering line

proc hex {s} { return [binary encode hex [encoding convertto utf-8 $s]] }

if {$rezhim eq "okno"} {
    wm title . [lindex $argv 1]
    wm geometry . 500x300+50+50
    text .t
    pack .t -fill both -expand 1
    set ::bylo ""
    proc smotret {} {
        set s [.t get 1.0 end-1c]
        if {$s ne $::bylo} {
            set ::bylo $s
            puts "TEXT [hex $s]"
        }
        after 20 smotret
    }
    update
    focus -force .t
    puts "READY [wm frame .]"
    smotret
} elseif {$rezhim eq "vladet"} {
    wm withdraw .
    set f [open [lindex $argv 1] r]
    fconfigure $f -encoding utf-8
    set dannye [read $f]
    close $f
    clipboard clear
    clipboard append -- $dannye
    update
    puts "OWNED"
    fileevent stdin readable {
        if {[gets stdin line] < 0} { exit 0 }
    }
}
